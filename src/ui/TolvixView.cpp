#include "ui/TolvixView.h"

#include "ui/ConfigFileUi.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "ZumiInfo.h"
#include "model/DevInfo.h"
#include "ui/ButtonDlg.h"
#include "ui/DialogUnits.h"
#include "ui/LogFormat.h"
#include "ui/ViewLayout.h"

namespace {

// The form in dialog units: 296 by 161.
constexpr int FORM_WIDTH_DU = 296;
constexpr int FORM_HEIGHT_DU = 161;

// The least room between two controls at the window's smallest size.
constexpr int MIN_GAP = 6;

QString FromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// The site's address as the button shows it: host and path, without the scheme.
QString WebCaption(const QUrl& url)
{
    QString caption = url.host() + url.path();
    while (caption.endsWith(QLatin1Char('/')))
        caption.chop(1);
    return caption.isEmpty() ? url.toString() : caption;
}

// The logging box sits 50 pixels right of where the "Messages" label starts.
// Where the desktop's font is wider than the form's, the label's font is
// made a little smaller so that its text ends before the box.
void FitTextBeforeBox(QLabel* label)
{
    constexpr int ROOM = 48;
    QFont f = label->font();
    while (QFontMetrics(f).horizontalAdvance(label->text()) > ROOM && f.pointSizeF() > 6.0)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    label->setFont(f);
}

// The mnemonics the window gives elsewhere: its menus RC, Messages and Info,
// and on this form Devices, Load..., Save..., Comms and Messages.
const char* const TAKEN_MNEMONICS = "rmidlscg";

// `caption` (the web site's address) with a mnemonic on its first letter
// that no other control of the window uses.
QString WithFreeMnemonic(const QString& caption)
{
    const QString taken = QString::fromLatin1(TAKEN_MNEMONICS);
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption.at(i).isLetter() && !taken.contains(caption.at(i).toLower()))
            return caption.left(i) + QLatin1Char('&') + caption.mid(i);
    return caption;
}

} // namespace

CTolvixView::CTolvixView(const CServices& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_devices(this), m_log(this, LOG_MAX_LINES),
      m_mappings(services.openSettings),
      m_target([this](const NotifyEvent& event) { Dispatch(event); }, [this] { m_log.Flush(); })
{
    // The form was drawn for an 8-point font: its pixel layout fits that size.
    QFont formFont = font();
    formFont.setPointSize(8);
    setFont(formFont);
    const CDialogUnits du(font());
    m_listDevices->installEventFilter(this); // Enter opens the line's mapping
    m_listDevices->setGeometry(du.Rect(10, 15, 125, 125));
    m_listMessages->setGeometry(du.Rect(150, 15, 130, 125));

    CreateLabelsAndBoxes();
    CreateButtons();
    SetKeyboardOrder();
    ConnectControls();
    setMinimumSize(MinimumFormSize());
}

void CTolvixView::CreateLabelsAndBoxes()
{
    const CDialogUnits du(font());
    m_staticDevices = new QLabel(tr("&Devices"), this);
    m_staticDevices->setObjectName(QStringLiteral("devicesLabel"));
    m_staticDevices->setBuddy(m_listDevices);
    m_staticDevices->setGeometry(du.Rect(10, 5, 27, 8));

    m_staticMessages = new QLabel(tr("Messa&ges"), this);
    m_staticMessages->setObjectName(QStringLiteral("messagesLabel"));
    FitTextBeforeBox(m_staticMessages);
    m_staticMessages->setGeometry(du.Rect(150, 5, 33, 8));

    m_checkMessages = new QCheckBox(this);
    m_checkMessages->setObjectName(QStringLiteral("logging"));
    m_checkMessages->setGeometry(du.Rect(190, 5, 16, 8));
    m_checkMessages->setToolTip(tr("Log every make and break"));
    m_checkMessages->setAccessibleName(tr("Log messages"));
    m_staticMessages->setBuddy(m_checkMessages); // the box has no text of its own

    m_checkComms = new QCheckBox(tr("&Comms"), this);
    m_checkComms->setToolTip(tr("The link to the tower: ticked while it is open"));
    m_checkComms->setObjectName(QStringLiteral("comms"));
    m_checkComms->setGeometry(du.Rect(96, 3, 39, 10));
}

void CTolvixView::CreateButtons()
{
    const CDialogUnits du(font());
    m_buttonLoad = new QPushButton(tr("&Load..."), this);
    m_buttonLoad->setObjectName(QStringLiteral("load"));
    m_buttonLoad->setGeometry(du.Rect(10, 145, 35, 10));
    m_buttonSave = new QPushButton(tr("&Save..."), this);
    m_buttonSave->setObjectName(QStringLiteral("save"));
    m_buttonSave->setGeometry(du.Rect(50, 145, 35, 10));

    // The button names the site by its address without the scheme, which fits its 120 pixels.
    const QUrl homepage(QStringLiteral(ZUMI_HOMEPAGE));
    m_buttonWeb = new QPushButton(WithFreeMnemonic(WebCaption(homepage)), this);
    m_buttonWeb->setObjectName(QStringLiteral("web"));
    m_buttonWeb->setFlat(true);
    m_buttonWeb->setGeometry(du.Rect(195, 144, 94, 10));
    m_buttonWeb->setToolTip(QStringLiteral(ZUMI_HOMEPAGE));
}

void CTolvixView::SetKeyboardOrder()
{
    // The keyboard drives the robot: a box or button that kept the focus after
    // a click would also toggle or press itself on Space or Return (closing
    // the tower, stopping the log, opening prompts). So a click leaves the
    // focus where it was; Tab and the mnemonics still reach them.
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
             m_checkMessages, m_checkComms, m_buttonLoad, m_buttonSave, m_buttonWeb})
        control->setFocusPolicy(Qt::TabFocus);

    // The "Messages" label reaches over the logging box: keep the boxes on top, clickable.
    m_checkMessages->raise();
    m_checkComms->raise();

    // Tab order: the device list with its Load... and Save..., the Comms box,
    // then the right column from the top.
    QWidget* const order[] = {m_listDevices,   m_buttonLoad,   m_buttonSave, m_checkComms,
                              m_checkMessages, m_listMessages, m_buttonWeb};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    m_listDevices->setFocus();
}

void CTolvixView::ConnectControls()
{
    connect(m_listDevices, &QListWidget::itemDoubleClicked, this, [this] { OnDblclkDevices(); });
    connect(m_checkMessages, &QCheckBox::clicked, this, [this] { OnMessagesClicked(); });
    connect(m_checkComms, &QCheckBox::clicked, this, [this] { OnCommsClicked(); });
    connect(m_buttonLoad, &QPushButton::clicked, this, [this] { OnLoadClicked(); });
    connect(m_buttonSave, &QPushButton::clicked, this, [this] { OnSaveClicked(); });
    connect(m_buttonWeb, &QPushButton::clicked, this, [this] { OnWebClicked(); });
}

CTolvixView::~CTolvixView()
{
    // The handlers use the controls: nothing may be delivered from here on.
    CloseNotifications();
}

void CTolvixView::Notify(const NotifyEvent& event)
{
    m_target.Notify(event);
}

void CTolvixView::CloseNotifications()
{
    m_target.Close();
}

void CTolvixView::ServeNotifications()
{
    m_target.RunPending();
}

void CTolvixView::Dispatch(const NotifyEvent& event)
{
    if (const auto* added = std::get_if<DeviceAdded>(&event)) {
        OnDeviceAdded(added->device);
    } else if (const auto* pad = std::get_if<PadEvent>(&event)) {
        // An open Button Mapping dialog of the pad shows the control's row.
        CButtonDlg::ShowPadPressInOpenDialogs(pad->device, pad->code);
        QueuePadLine(pad->device, pad->code);
    } else if (const auto* comms = std::get_if<CommsState>(&event)) {
        OnCommsState(comms->on);
    } else if (const auto* key = std::get_if<KeyEvent>(&event)) {
        QueueKeyLine(*key);
    } else if (const auto* state = std::get_if<DeviceState>(&event)) {
        OnDeviceState(state->device, state->presence);
    } else if (const auto* tower = std::get_if<TowerState>(&event)) {
        emit towerState(tower->presence == TowerPresence::Found, tower->error);
    }
    // A download's events go to its own dialog's target, never here.
}

QSize CTolvixView::FormSize() const
{
    const CDialogUnits du(font());
    return QSize(du.X(FORM_WIDTH_DU), du.Y(FORM_HEIGHT_DU));
}

QSize CTolvixView::sizeHint() const
{
    return FormSize();
}

void CTolvixView::OnInitialUpdate()
{
    {
        const QSignalBlocker blocker(m_checkMessages);
        m_checkMessages->setChecked(false);
    }
    // Shrink the window to the form in each direction where it is larger.
    QWidget* frame = window();
    if (frame == this || !frame->isVisible())
        return;
    const QSize form = FormSize();
    const int dx = std::max(0, width() - form.width());
    const int dy = std::max(0, height() - form.height());
    if (dx > 0 || dy > 0)
        frame->resize(frame->width() - dx, frame->height() - dy);
}

void CTolvixView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    OnSize(event->size().width(), event->size().height());
}

void CTolvixView::OnSize(int cx, int cy)
{
    if (m_listDevices == nullptr)
        return;
    const ViewLayout l = ComputeViewLayout(cx, cy);
    m_listDevices->setGeometry(l.devices);
    m_listMessages->setGeometry(l.log);
    m_checkMessages->setGeometry(l.messagesCheck);
    m_staticMessages->setGeometry(l.messagesLabel);
    m_buttonLoad->setGeometry(l.load);
    m_buttonSave->setGeometry(l.save);
    m_buttonWeb->setGeometry(l.web);
}

void CTolvixView::OnDeviceAdded(CDevInfo* pDevInfo)
{
    if (m_devices.Add(pDevInfo) >= 0)
        LoadMappingOnArrival(pDevInfo);
}

CDevInfo* CTolvixView::DeviceAt(int row) const
{
    return m_devices.DeviceAt(row);
}

void CTolvixView::OnDeviceState(CDevInfo* pDevInfo, DevicePresence presence)
{
    const QString text = m_devices.SetUnplugged(pDevInfo, presence == DevicePresence::Unplugged);
    if (!text.isEmpty())
        emit statusMessage(text);
}

CDevInfo* CTolvixView::SelectedDevice() const
{
    return m_devices.Selected();
}

void CTolvixView::QueuePadLine(CDevInfo* pDevInfo, int code)
{
    if (!m_bShowMessages || pDevInfo == nullptr)
        return;
    m_log.Queue(FromStd(FormatPadLine(*pDevInfo, code)));
}

void CTolvixView::QueueKeyLine(const KeyEvent& key)
{
    if (!m_bShowMessages || key.device == nullptr)
        return;
    m_log.Queue(FromStd(FormatKeyLine(*key.device, key.scanCode, key.make)));
}

void CTolvixView::OnCommsState(bool on)
{
    // Setting the box from the frame's report must not send a request back.
    const QSignalBlocker blocker(m_checkComms);
    m_checkComms->setChecked(on);
}

void CTolvixView::OnClearMessages()
{
    m_log.Clear();
}

void CTolvixView::AddLogLine(const QString& line)
{
    m_log.Queue(line);
    m_log.Flush();
}

void CTolvixView::OnMessagesClicked()
{
    m_bShowMessages = m_checkMessages->isChecked() ? 1 : 0;
}

void CTolvixView::OnCommsClicked()
{
    emit commsRequested(m_checkComms->isChecked() ? 1 : 0);
}

void CTolvixView::OnDblclkDevices()
{
    CDevInfo* pDevInfo = SelectedDevice();
    if (pDevInfo == nullptr)
        return;
    m_services.buttonDialog(pDevInfo, m_services,
                            [this, pDevInfo](const QString& path) { MappingFileUsed(pDevInfo, path); });
}

void CTolvixView::OnLoadClicked()
{
    CDevInfo* pDevInfo = SelectedDevice();
    if (pDevInfo == nullptr)
        return;
    const QString path =
        m_services.promptFile(this, FilePromptKind::Open, QStringLiteral("*.cfg"), QString());
    if (path.isEmpty())
        return;
    if (LoadConfigTelling(*pDevInfo, path))
        MappingFileUsed(pDevInfo, path);
}

void CTolvixView::OnSaveClicked()
{
    CDevInfo* pDevInfo = SelectedDevice();
    if (pDevInfo == nullptr)
        return;
    const QString path =
        m_services.promptFile(this, FilePromptKind::Save, QStringLiteral("*.cfg"), QString());
    if (path.isEmpty())
        return;
    if (SaveConfigTelling(*pDevInfo, path))
        MappingFileUsed(pDevInfo, path);
}

void CTolvixView::OnWebClicked()
{
    m_services.openUrl(QUrl(QStringLiteral(ZUMI_HOMEPAGE)));
    // Pressed from the keyboard, the button would take the next Space (a
    // robot key) as another press: the focus goes back to the device list.
    if (m_buttonWeb->hasFocus())
        m_listDevices->setFocus(Qt::OtherFocusReason);
}

bool CTolvixView::eventFilter(QObject* watched, QEvent* event)
{
    // Enter on a device line opens its mapping, as a double-click does.
    if (watched == m_listDevices && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        if (enter && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !key->isAutoRepeat()) {
            OnDblclkDevices();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QSize CTolvixView::MinimumFormSize() const
{
    // Wide enough that the web button (130 pixels from the right edge) starts
    // after Save... and the "Messages" label (at half the width plus 10)
    // after the Comms box; high enough for a few lines in each list.
    const ViewLayout layout = ComputeViewLayout(0, 0);
    const int afterSave = layout.save.right() + 1 + MIN_GAP + (0 - layout.web.left());
    const int afterComms = 2 * (m_checkComms->geometry().right() + 1 + MIN_GAP - 10);
    const int lines = 4 * m_listDevices->fontMetrics().height() + 2 * m_listDevices->frameWidth();
    const int high = (0 - layout.devices.height()) + lines;
    return QSize(std::max(afterSave, afterComms), high);
}
