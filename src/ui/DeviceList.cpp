/*
 * Keeps one QListWidget item per device record, with the record pointer and an unplugged flag
 * stored as item data. Add inserts each line in case-insensitive order. DeviceAt, Row and Selected
 * map between rows and records. SetUnplugged and SetToolTip find a record's line by a linear
 * search through Row.
 */
#include "ui/DeviceList.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QPalette>
#include <QVariant>

#include "model/DevInfo.h"
#include "ui/DeviceListSelection.h"
#include "ui/LogFormat.h"

namespace {

// Item data of a device line: the record, and true while its pad is unplugged.
constexpr int DEVICE_RECORD_ROLE = Qt::UserRole;
// The flag sits in its own role, so IsUnplugged can read it without parsing the line's text.
constexpr int DEVICE_UNPLUGGED_ROLE = Qt::UserRole + 1;

QString LineOf(const CDevInfo& dev)
{
    return QString::fromStdString(FormatDeviceLine(dev));
}

} // namespace

CDeviceList::CDeviceList(QWidget* parent) : m_list(new QListWidget(parent))
{
    m_list->setObjectName(QStringLiteral("devices"));
    m_list->setAccessibleName(QCoreApplication::translate("CTolvixView", "Devices"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The helper is parented to the list, so the list owns it and destroys it. Each insertRow in
    // Add reaches it through rowsInserted.
    new CDeviceListSelection(m_list); // always a line to act on
}

int CDeviceList::Add(CDevInfo* pDevInfo)
{
    if (pDevInfo == nullptr)
        return -1;
    const QString line = LineOf(*pDevInfo);
    int row = 0;
    const int count = m_list->count();
    // The loop stops at the first line that sorts after the new one, so a line equal to others
    // goes after all of them. Adding "gamepad:2" to "Gamepad:1", "Keyboard:1" stops at row 1.
    while (row < count && QString::compare(m_list->item(row)->text(), line, Qt::CaseInsensitive) <= 0)
        ++row;
    auto* item = new QListWidgetItem(line);
    item->setData(DEVICE_RECORD_ROLE, QVariant::fromValue(pDevInfo));
    m_list->insertItem(row, item);
    return row;
}

int CDeviceList::Count() const
{
    return m_list->count();
}

QStringList CDeviceList::Lines() const
{
    QStringList lines;
    for (int row = 0; row < m_list->count(); ++row)
        lines << m_list->item(row)->text();
    return lines;
}

CDevInfo* CDeviceList::DeviceAt(int row) const
{
    QListWidgetItem* item = m_list->item(row);
    if (item == nullptr)
        return nullptr;
    return item->data(DEVICE_RECORD_ROLE).value<CDevInfo*>();
}

int CDeviceList::Row(const CDevInfo* pDevInfo) const
{
    for (int row = 0; row < m_list->count(); ++row)
        if (DeviceAt(row) == pDevInfo)
            return row;
    return -1;
}

CDevInfo* CDeviceList::Selected() const
{
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    // The list allows a single selection, so the first selected item is the only one.
    return DeviceAt(m_list->row(selected.first()));
}

QString CDeviceList::SetUnplugged(const CDevInfo* pDevInfo, bool unplugged)
{
    const int row = Row(pDevInfo);
    if (pDevInfo == nullptr || row < 0)
        return QString();
    QListWidgetItem* item = m_list->item(row);
    // The line's text, and so its place in the sorted list, stays "name:n".
    const QString text =
        LineOf(*pDevInfo) + (unplugged ? QStringLiteral(" (unplugged)") : QStringLiteral(" (plugged in)"));
    item->setData(DEVICE_UNPLUGGED_ROLE, unplugged);
    if (unplugged) {
        // The greyed colour comes from the list's own disabled palette, so it follows the desktop
        // theme.
        item->setForeground(m_list->palette().brush(QPalette::Disabled, QPalette::Text));
        item->setData(Qt::AccessibleDescriptionRole, text);
    } else {
        // Clearing both roles returns the line to the view's default colour and removes the
        // screen-reader description.
        item->setData(Qt::ForegroundRole, QVariant());
        item->setData(Qt::AccessibleDescriptionRole, QVariant());
    }
    return text;
}

bool CDeviceList::IsUnplugged(int row) const
{
    QListWidgetItem* item = m_list->item(row);
    // A row out of range has no item and reads as plugged in.
    return item != nullptr && item->data(DEVICE_UNPLUGGED_ROLE).toBool();
}

void CDeviceList::SetToolTip(const CDevInfo* pDevInfo, const QString& tip)
{
    const int row = Row(pDevInfo);
    if (row >= 0)
        m_list->item(row)->setToolTip(tip);
}
