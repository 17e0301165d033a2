// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#include "reporttemplate.h"

#include <cstring>

namespace {
// Turns a D-Bus message into a byte string whose chosen values can be overwritten in place.
// Building marshals the message and records the offset at which each sentinel is found; the
// setters then copy new values over those offsets. Since each value keeps its size, the length and
// all offsets stay valid until the next build.
const size_t SerialOffset = 8;  // the header's serial, after endianness, type, flags, version and body length

// libdbus marshals in the machine's byte order, which lets values be patched as they are.
char nativeOrder()
{
    const uint16_t probe = 1;
    char first;
    // The 16-bit value 1 is stored as 01 00 on a little-endian machine, so a nonzero first byte
    // tells the order.
    std::memcpy(&first, &probe, 1);
    return first ? DBUS_LITTLE_ENDIAN : DBUS_BIG_ENDIAN;
}

} // namespace

bool ReportTemplate::build(DBusMessage *message, const std::vector<double> &doubles,
                           const std::vector<int32_t> &ints, std::string *error)
{
    // A placeholder, as D-Bus does not allow serial 0; setSerial overwrites it before sending.
    dbus_message_set_serial(message, 1);
    char *marshalled = nullptr;
    int length = 0;
    if (!dbus_message_marshal(message, &marshalled, &length)) {
        *error = "cannot marshal the report";
        return false;
    }
    m_bytes.assign(marshalled, size_t(length));
    dbus_free(marshalled);
    // Byte 0 of a marshalled message names its byte order. The size check makes sure the four
    // bytes of the serial exist.
    if (m_bytes.size() < SerialOffset + 4 || m_bytes[0] != nativeOrder()) {
        *error = "the report is not in this machine's byte order";
        return false;
    }

    // A template can be built again; offsets kept from the last build would take the low indexes.
    m_doubles.clear();
    m_ints.clear();
    for (double value : doubles) {
        size_t offset;
        if (!locate(&value, sizeof value, &offset)) {
            *error = "a double sentinel is not in the report exactly once";
            return false;
        }
        m_doubles.push_back(offset);
    }
    for (int32_t value : ints) {
        size_t offset;
        if (!locate(&value, sizeof value, &offset)) {
            *error = "an integer sentinel is not in the report exactly once";
            return false;
        }
        m_ints.push_back(offset);
    }
    return true;
}

bool ReportTemplate::locate(const void *pattern, size_t size, size_t *offset) const
{
    size_t found = std::string::npos;
    const std::string needle(static_cast<const char *>(pattern), size);
    // Searching on from one byte after a hit finds overlapping matches too. A second hit fails the
    // look-up, as it would be unclear which place to patch.
    for (size_t at = m_bytes.find(needle); at != std::string::npos; at = m_bytes.find(needle, at + 1)) {
        if (found != std::string::npos)
            return false;
        found = at;
    }
    *offset = found;
    return found != std::string::npos;
}

void ReportTemplate::setSerial(uint32_t serial)
{
    std::memcpy(&m_bytes[SerialOffset], &serial, sizeof serial);
}

// The index must be below the number of doubles given to a successful build.
void ReportTemplate::setDouble(size_t index, double value)
{
    std::memcpy(&m_bytes[m_doubles[index]], &value, sizeof value);
}

void ReportTemplate::setInt32(size_t index, int32_t value)
{
    std::memcpy(&m_bytes[m_ints[index]], &value, sizeof value);
}
