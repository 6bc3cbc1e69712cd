/*
 * Builds the About box with a grid layout. The logo sits top-left, beside it is a column of name,
 * purpose, web site and version labels, and OK spans both columns below. The version text is not
 * set here: InitDialog fills it in on each show the program asks for, and keeps it in the public
 * m_strVersion.
 */
#include "ui/AboutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ZumiInfo.h"
#include "ui/AppIcon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About ") + QStringLiteral(ZUMI_APP_NAME));
    setModal(true);

    // The logo on the left, the texts beside it, OK across the bottom; a
    // layout keeps that arrangement whatever font the desktop uses.
    m_staticLogo = new QLabel(this);
    m_staticLogo->setPixmap(ZumiLogo());
    m_staticLogo->setFixedSize(92, 80);

    auto* name = new QLabel(tr("Quibbex"), this);
    name->setAlignment(Qt::AlignHCenter);
    auto* app = new QLabel(tr("Remote Control Application"), this);
    app->setAlignment(Qt::AlignLeft);
    auto* site = new QLabel(QStringLiteral(ZUMI_HOMEPAGE), this);
    site->setAlignment(Qt::AlignHCenter);
    site->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_staticVersion = new QLabel(this);
    m_staticVersion->setAlignment(Qt::AlignHCenter);

    auto* ok = new QPushButton(tr("&OK"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    for (QLabel* label : {name, app, site, m_staticVersion})
        texts->addWidget(label);
    texts->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_staticLogo, 0, 0, Qt::AlignTop);
    grid->addLayout(texts, 0, 1);
    grid->addWidget(ok, 1, 0, 1, 2);
    // SetFixedSize pins the dialog to the layout's size hint, so the user cannot resize it and it
    // still fits the texts whatever the font.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    setWindowIcon(ZumiAppIcon());
    ok->setFocus();
}

void CAboutDlg::InitDialog()
{
    m_strVersion = QStringLiteral("Version ") + QStringLiteral(ZUMI_VERSION_TEXT);
    m_staticVersion->setText(m_strVersion);
}

void CAboutDlg::showEvent(QShowEvent* event)
{
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show the program requests rebuilds the version text.
    if (!event->spontaneous())
        InitDialog();
    QDialog::showEvent(event);
}
