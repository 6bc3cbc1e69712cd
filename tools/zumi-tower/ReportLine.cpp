#include "ReportLine.h"

#include <cstdio>

std::string SecondsText(double t)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", t);
    return buf;
}

std::string ReportLine::Render(bool asJson) const
{
    if (!asJson)
        return text;
    CJsonLine line = json;
    return line.Number("t", SecondsText(t)).Text();
}
