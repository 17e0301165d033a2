// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef REPORTTEMPLATE_H
#define REPORTTEMPLATE_H

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <vector>

// A signal marshalled once by libdbus, whose changing values are then
// written straight into its bytes: building a message with libdbus costs
// more than a receiver spends on it, patching one costs next to nothing.
// The values to patch are found by the sentinels they held when marshalled.
class ReportTemplate
{
public:
    // `doubles` and `ints` are the sentinel values the message holds, each
    // once; their places are then addressed by index, in that order.
    bool build(DBusMessage *message, const std::vector<double> &doubles, const std::vector<int32_t> &ints,
               std::string *error);

    void setSerial(uint32_t serial);
    void setDouble(size_t index, double value);
    void setInt32(size_t index, int32_t value);
    void appendTo(std::string *out) const { out->append(m_bytes); }
    const std::string &bytes() const { return m_bytes; }

private:
    bool locate(const void *pattern, size_t size, size_t *offset) const;

    std::string m_bytes;
    std::vector<size_t> m_doubles;
    std::vector<size_t> m_ints;
};

#endif // REPORTTEMPLATE_H
