#pragma once

#include <QRect>

// Where the main view puts its controls for a client area of cx by cy pixels.
// The "Devices" label and the "Comms" check box keep their form positions.
struct ViewLayout {
    QRect devices;       // device list
    QRect log;           // message log
    QRect messagesCheck; // logging check box beside "Messages"
    QRect messagesLabel; // the "Messages" label
    QRect load;          // "Load..."
    QRect save;          // "Save..."
    QRect web;           // the web button
};

ViewLayout ComputeViewLayout(int cx, int cy);
