// SPDX-License-Identifier: LGPL-2.1-or-later
// Copyright (C) 2027 The qtposition-geoclue authors

#ifndef TESTWAITS_H
#define TESTWAITS_H

// How long a test waits for something that must come: a signal, a call on
// the stand-in's record, a service on the bus. A wait ends as soon as its
// event is in, so the bound costs a passing test nothing; it is set well
// past what a two-core machine running the sanitizer builds has been seen to
// need. Windows that prove silence are the rule's own, and much shorter.
constexpr int EventWithin = 10000;  // ms

#endif // TESTWAITS_H
