/*
 * Keeps a line of the device list selected by auto-selecting the first line until the user picks
 * one. m_pAutoSelected remembers that automatic pick. A press or a current-item change the class
 * did not make itself clears it, and from then on the user's line is kept.
 */
#include "ui/DeviceListSelection.h"

#include <QListWidget>
#include <QMouseEvent>

CDeviceListSelection::CDeviceListSelection(QListWidget* list)
    : QObject(list), m_pList(list), m_pViewport(list->viewport())
{
    // The filter sits on the viewport because mouse presses are delivered there, not to the list
    // itself.
    m_pViewport->installEventFilter(this);
    connect(list->model(), &QAbstractItemModel::rowsInserted, this, [this] { LinesAdded(); });
    connect(list, &QListWidget::currentItemChanged, this, [this] {
        // m_bSelecting is true only during LinesAdded's own setCurrentItem, so only changes made
        // elsewhere count as the user's pick.
        if (!m_bSelecting)
            m_pAutoSelected = nullptr;
    });
    connect(list, &QListWidget::itemPressed, this, [this] { m_pAutoSelected = nullptr; });
}

void CDeviceListSelection::LinesAdded()
{
    const QList<QListWidgetItem*> selected = m_pList->selectedItems();
    // A keyboard line that was auto-selected at row 0 gives way when "Gamepad:1" is inserted
    // before it, since it still equals m_pAutoSelected.
    if (!selected.isEmpty() && selected.first() != m_pAutoSelected)
        return; // the user's pick
    QListWidgetItem* first = m_pList->item(0);
    if (first == nullptr || (!selected.isEmpty() && selected.first() == first))
        return;
    m_bSelecting = true;
    m_pList->setCurrentItem(first);
    m_bSelecting = false;
    m_pAutoSelected = first;
}

bool CDeviceListSelection::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (watched != m_pViewport)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    QListWidgetItem* item = m_pList->itemAt(mouse->position().toPoint());
    if (item == nullptr)
        return true; // beside the lines: the view would clear the selection
    // Ctrl+click on the selected line would deselect it.
    return (mouse->modifiers() & Qt::ControlModifier) && item->isSelected();
}
