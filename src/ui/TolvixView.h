#pragma once

#include <QSize>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "common/Notify.h"
#include "ui/DeviceList.h"
#include "ui/LogBatcher.h"
#include "ui/MappingMemory.h"
#include "ui/QtNotifyTarget.h"
#include "ui/Services.h"

class CDevInfo;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;

// The one form of the main window: the device list on the left, the message
// log on the right, the logging and "Comms" check boxes, Load.../Save... for
// the selected device and the web button. Its controls carry object names
// ("devices", "messages", "logging", "comms", "load", "save", "web",
// "devicesLabel", "messagesLabel") and accessible names.
//
// The keyboard reaches everything: Tab goes from the device list to its
// Load... and Save..., the Comms box, then down the right column (the logging
// box, the log, the web button); each control has a mnemonic; Enter on a
// device line opens its mapping. A click leaves the focus where it was, so that Space and
// Enter, which may drive the robot, do not work a box or button by accident.
//
// It receives six of the notifications (common/Notify.h; a download's go to
// its own dialog) through a closable target: poll threads hand over pad and
// key events, and the link its tower's state, without
// waiting, and wait in Notify for the others until the GUI thread has
// handled them; once the frame has closed the target at shutdown every
// Notify returns at once. The log lines of the
// events the GUI thread handles in one turn of its event loop are added to
// the log together.
class CTolvixView : public QWidget, public CNotifyTarget {
    Q_OBJECT
public:
    // Takes its file prompts, boxes, settings, web opener and Button Mapping
    // dialog from `services`.
    explicit CTolvixView(const CServices& services, QWidget* parent = nullptr);
    ~CTolvixView() override;

    // CNotifyTarget: any thread. Delivered on the GUI thread; another thread
    // waits for the events that are not NotifyDelivery::Queued.
    void Notify(const NotifyEvent& event) override;
    // From now on Notify returns at once and delivers nothing. GUI thread.
    void CloseNotifications();
    // Handles the notifications queued now, outside the event loop: for the
    // frame while it waits for a poll thread that may be waiting for them.
    // GUI thread.
    void ServeNotifications();

    // Unchecks the logging box (logging itself goes on until the box is
    // clicked) and shrinks the window to the form where it is larger. Run at
    // creation and again for a new or opened document.
    void OnInitialUpdate();

    // The Messages menu's Clear: empties the log.
    void OnClearMessages();
    // Adds a line of the program's own to the log (whether or not make and
    // break events are logged).
    void AddLogLine(const QString& line);
    // A double click in the device list: the Button Mapping dialog of the
    // selected line, if any.
    void OnDblclkDevices();

    // The record of the selected device line, or null.
    CDevInfo* SelectedDevice() const;
    // The record kept with device line `row`, or null.
    CDevInfo* DeviceAt(int row) const;

    // The form's size in pixels (the smallest the window shrinks to on an initial update).
    QSize FormSize() const;
    QSize sizeHint() const override;

    // Mapping files (TolvixViewMappings.cpp). Each device line loads its
    // remembered file when it is announced, or the command line's file.
    // Mappings of the command line, taken by the devices they name as they
    // are announced. Call before the devices are announced.
    void SetCommandLineMappings(std::vector<MappingRequest> requests);
    // Says on stderr, one line each, which command-line mappings named no
    // listed device, and drops them. Call once the devices at start are listed.
    void ReportUnmatchedMappings();
    // A Load or Save of `path` for `pDevInfo` succeeded: it becomes the
    // device's remembered file.
    void MappingFileUsed(CDevInfo* pDevInfo, const QString& path);
    // Before the window closes: for each device whose live mapping would be
    // lost, asks "Save the mapping of Keyboard:1 to keys.cfg?", or "... of
    // Keyboard:1 (not saved to a file yet)?" (Save / Discard / Cancel). Save
    // writes the device's file directly where it holds nothing or a mapping
    // of the device's kind; otherwise, and for a device without a file, the
    // save prompt asks, proposing that file or a new one named for the device
    // in the folder of the last mapping. False when the user cancelled or a
    // save failed (the window stays open). With mayAsk false nothing is asked
    // or saved: stderr says what was not saved, and the result is true.
    bool SaveMappingsBeforeClose(bool mayAsk);
    const CMappingMemory& Mappings() const { return m_mappings; }

signals:
    // The user switched the "Comms" box: 1 on, 0 off.
    void commsRequested(int state);
    // A text for the status bar's message pane: a pad unplugged or plugged in
    // again ("Gamepad:2 (unplugged)"), a mapping file that could not be read.
    void statusMessage(const QString& text);
    // The link lost its tower (`found` false, `error` the errno of the write
    // that failed) or found it again (TowerState).
    void towerState(bool found, int error);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The tests' way in (tests/ui/ViewPeer.h).
    friend class CTolvixViewPeer;

    // Lays the controls out for a client area of cx by cy pixels.
    void OnSize(int cx, int cy);
    // Whether device line `row` shows an unplugged pad.
    bool IsDeviceUnplugged(int row) const { return m_devices.IsUnplugged(row); }
    // Whether make and break events are logged: the logging box switches it
    // on or off when clicked; a new document unchecks the box but leaves it.
    bool IsLogging() const { return m_bShowMessages != 0; }

    // The notification handlers (GUI thread).
    void OnDeviceAdded(CDevInfo* pDevInfo);
    void OnCommsState(bool on);
    // A gamepad unplugged or plugged in again: its line is
    // greyed while it is gone, and statusMessage tells the frame.
    void OnDeviceState(CDevInfo* pDevInfo, DevicePresence presence);
    // The controls' handlers.
    void OnMessagesClicked();
    void OnCommsClicked();
    void OnLoadClicked();
    void OnSaveClicked();
    void OnWebClicked();

    void Dispatch(const NotifyEvent& event);
    // Keep the event's log line for the end of the batch, when logging is on.
    void QueuePadLine(CDevInfo* pDevInfo, int code);
    void QueueKeyLine(const KeyEvent& key);

    // The parts of the constructor: the labels and boxes, the buttons, the
    // keyboard's way through them, the handlers.
    void CreateLabelsAndBoxes();
    void CreateButtons();
    void SetKeyboardOrder();
    void ConnectControls();

    // The smallest client area at which no control lies over another.
    QSize MinimumFormSize() const;

    // Saves the device's mapping when the window is about to close: to
    // `file` or through the save prompt (see SaveMappingsBeforeClose).
    bool SaveBeforeClose(CDevInfo* pDevInfo, const QString& file);
    // The mapping file of a device just listed (TolvixViewMappings.cpp).
    void LoadMappingOnArrival(CDevInfo* pDevInfo);
    void ShowMappingToolTip(const CDevInfo* pDevInfo);

    // The controls, in the order of the form.
    QPushButton* m_buttonWeb = nullptr;
    QPushButton* m_buttonSave = nullptr;
    QPushButton* m_buttonLoad = nullptr;
    QCheckBox* m_checkComms = nullptr;
    QLabel* m_staticMessages = nullptr;
    QCheckBox* m_checkMessages = nullptr;
    QLabel* m_staticDevices = nullptr;

    int m_bShowMessages = 0; // 1 while logging is on

    CServices m_services;
    CDeviceList m_devices; // the device list, made first on the form
    CLogBatcher m_log;     // the message log
    QListWidget* m_listDevices = m_devices.Widget();
    QListWidget* m_listMessages = m_log.Widget();
    CMappingMemory m_mappings;
    std::vector<MappingRequest> m_mapRequests;
    CQtNotifyTarget m_target;
};
