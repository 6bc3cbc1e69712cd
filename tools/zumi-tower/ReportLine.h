#pragma once

#include "JsonLine.h"

#include <string>

// One line of the tower's report in both its forms: the text a person reads
// and the JSON object a script reads (without its time, which Render adds).
// Plain data; Render and SecondsText are pure.
struct ReportLine {
    std::string text;
    CJsonLine json;
    double t = 0.0; // seconds since the tower started

    ReportLine(std::string text, CJsonLine json, double t)
        : text(std::move(text)), json(std::move(json)), t(t)
    {
    }

    // The text, or the JSON object with "t" last.
    std::string Render(bool asJson) const;
};

// Seconds with three decimals, as every "t" is written.
std::string SecondsText(double t);
