#!/usr/bin/env python3
# SPDX-License-Identifier: LGPL-2.1-or-later
# Copyright (C) 2027 The qtposition-geoclue authors
"""Writes walk.nmea, the track that the demo replays.

A walk of four minutes, one fix a second, once around the block of Bebelplatz
in Berlin-Mitte (corners approximate), clockwise from its south-west
corner, with a pause at the north-east corner to cross the street. Every
second has four kinds of NMEA 0183 sentences, in this order:

  RMC  time, date, position, speed over ground in knots, course
  GGA  time, position, fix quality, satellites in use, HDOP, altitude
  GSA  the PRNs of the satellites in use, PDOP, HDOP, VDOP
  GSV  the satellites in view: PRN, elevation, azimuth, SNR

RMC comes first because it carries the full timestamp. Positions carry a
small, slowly wandering error, as a receiver's do; twelve GPS satellites
drift across the sky, one rises above the mask and one sets during the walk,
and the buildings across the street weaken the low satellites behind them. The output is the same on every run (fixed seed), so the file is
checked in and tests can rely on it:

  python3 tools/track/make_walk.py            # writes tools/track/walk.nmea
  python3 tools/track/make_walk.py -o FILE
"""

import argparse
import datetime
import math
import os
import random

START = datetime.datetime(2024, 5, 18, 8, 15, 0, tzinfo=datetime.timezone.utc)

# South-west, north-west, north-east, south-east corner: (latitude, longitude).
CORNERS = [(52.51620, 13.39320), (52.51696, 13.39320),
           (52.51696, 13.39428), (52.51620, 13.39428)]
WALKING_SPEED = 1.35          # m/s
PAUSE_AT_CORNER = 2           # index into CORNERS
PAUSE_SECONDS = 8
ALTITUDE = 36.0               # metres above mean sea level
GEOID_SEPARATION = 39.6       # metres, around Berlin
ELEVATION_MASK = 5.0          # degrees; lower satellites are not in view
USE_MIN_ELEVATION = 10.0
USE_MIN_SNR = 25

# PRN, elevation and azimuth at the start (degrees), and their drift per minute.
SATELLITES = [
    (2, 63.0, 118.0, -0.4, 1.1),
    (5, 41.0, 212.0, 0.5, 0.8),
    (6, 5.6, 331.0, -0.6, 0.3),    # sets during the walk
    (12, 27.0, 47.0, 0.4, -0.5),
    (13, 18.0, 288.0, -0.3, 0.6),
    (15, 72.0, 301.0, 0.2, 1.4),
    (18, 33.0, 163.0, -0.5, 0.4),
    (19, 3.5, 86.0, 0.9, -0.2),    # rises during the walk
    (20, 11.0, 253.0, 0.3, 0.5),
    (24, 48.0, 18.0, -0.2, -0.9),
    (25, 9.0, 142.0, 0.4, 0.3),
    (29, 22.0, 355.0, 0.3, 0.7),
]

METRES_PER_DEGREE_LATITUDE = 111_250.0


def metres_per_degree_longitude(latitude):
    return METRES_PER_DEGREE_LATITUDE * math.cos(math.radians(latitude))


def checksum(body):
    value = 0
    for char in body:
        value ^= ord(char)
    return f"{value:02X}"


def sentence(body):
    return f"${body}*{checksum(body)}"


def nmea_latitude(latitude):
    hemisphere = "N" if latitude >= 0 else "S"
    latitude = abs(latitude)
    degrees = int(latitude)
    return f"{degrees:02d}{(latitude - degrees) * 60:07.4f}", hemisphere


def nmea_longitude(longitude):
    hemisphere = "E" if longitude >= 0 else "W"
    longitude = abs(longitude)
    degrees = int(longitude)
    return f"{degrees:03d}{(longitude - degrees) * 60:07.4f}", hemisphere


def leg_length(a, b):
    north = (b[0] - a[0]) * METRES_PER_DEGREE_LATITUDE
    east = (b[1] - a[1]) * metres_per_degree_longitude(a[0])
    return math.hypot(north, east), math.degrees(math.atan2(east, north)) % 360


def route():
    """Yields (latitude, longitude, speed m/s, course degrees) once a second."""
    legs = [(CORNERS[i], CORNERS[(i + 1) % len(CORNERS)]) for i in range(len(CORNERS))]
    for index, (start, end) in enumerate(legs):
        length, course = leg_length(start, end)
        seconds = round(length / WALKING_SPEED)
        for step in range(seconds):
            f = step / seconds
            yield (start[0] + (end[0] - start[0]) * f,
                   start[1] + (end[1] - start[1]) * f, length / seconds, course)
        if index + 1 == PAUSE_AT_CORNER:
            for _ in range(PAUSE_SECONDS):
                yield end[0], end[1], 0.0, course
    yield CORNERS[0][0], CORNERS[0][1], 0.0, leg_length(CORNERS[-1], CORNERS[0])[1]


class Wander:
    """A slowly varying error, as in a receiver's fixes."""

    def __init__(self, rng, spread, keep=0.93):
        self.rng, self.spread, self.keep, self.value = rng, spread, keep, 0.0

    def next(self):
        self.value = self.keep * self.value + self.rng.gauss(0.0, self.spread)
        return self.value


def sky(minute, course, rng):
    """Satellites in view as (prn, elevation, azimuth, snr), ordered by PRN."""
    view = []
    for prn, elevation, azimuth, d_elevation, d_azimuth in SATELLITES:
        elevation += d_elevation * minute
        azimuth = (azimuth + d_azimuth * minute) % 360
        if elevation < ELEVATION_MASK:
            continue
        snr = min(49.0, 22.0 + 0.45 * elevation) + rng.gauss(0.0, 1.2)
        # Clockwise, the square is on the right; the buildings on the left hide low satellites.
        left = (course - 90.0) % 360
        if elevation < 30.0 and abs((azimuth - left + 180.0) % 360 - 180.0) < 50.0:
            snr -= 11.0
        view.append((prn, round(elevation), round(azimuth), max(0, round(snr))))
    return view


def dops(used):
    hdop = 0.55 + 4.2 / max(len(used), 1)
    return round(hdop * 1.6, 1), round(hdop, 1), round(hdop * 1.4, 1)


def epoch_sentences(when, latitude, longitude, altitude, speed, course, view):
    time = when.strftime("%H%M%S") + ".00"
    date = when.strftime("%d%m%y")
    lat, ns = nmea_latitude(latitude)
    lon, ew = nmea_longitude(longitude)
    used = [s[0] for s in view if s[1] >= USE_MIN_ELEVATION and s[3] >= USE_MIN_SNR][:12]
    pdop, hdop, vdop = dops(used)
    knots = speed * 3600.0 / 1852.0

    lines = [
        sentence(f"GPRMC,{time},A,{lat},{ns},{lon},{ew},{knots:.2f},{course:.1f},{date},,,A"),
        sentence(f"GPGGA,{time},{lat},{ns},{lon},{ew},1,{len(used):02d},{hdop:.1f},"
                 f"{altitude:.1f},M,{GEOID_SEPARATION:.1f},M,,"),
        sentence("GPGSA,A,3," + ",".join([f"{p:02d}" for p in used] + [""] * (12 - len(used)))
                 + f",{pdop:.1f},{hdop:.1f},{vdop:.1f}"),
    ]
    pages = [view[i:i + 4] for i in range(0, len(view), 4)]
    for number, page in enumerate(pages, start=1):
        fields = ",".join(f"{p:02d},{e:02d},{a:03d},{s:02d}" for p, e, a, s in page)
        lines.append(sentence(f"GPGSV,{len(pages)},{number},{len(view):02d},{fields}"))
    return lines


def generate():
    rng = random.Random(20240518)
    north_error = Wander(rng, 0.35)
    east_error = Wander(rng, 0.35)
    height_error = Wander(rng, 0.15)
    lines = []
    for second, (latitude, longitude, speed, course) in enumerate(route()):
        when = START + datetime.timedelta(seconds=second)
        latitude += north_error.next() / METRES_PER_DEGREE_LATITUDE
        longitude += east_error.next() / metres_per_degree_longitude(latitude)
        if speed > 0:
            speed = max(0.0, speed + rng.gauss(0.0, 0.06))
            course = (course + rng.gauss(0.0, 2.0)) % 360
        view = sky(second / 60.0, course, rng)
        lines += epoch_sentences(when, latitude, longitude, ALTITUDE + height_error.next(),
                                 speed, course, view)
    return lines


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-o", "--output", default=os.path.join(here, "walk.nmea"),
                        help="where to write the track (default: walk.nmea next to this script)")
    args = parser.parse_args()
    with open(args.output, "w", newline="\r\n") as out:
        out.write("\n".join(generate()) + "\n")


if __name__ == "__main__":
    main()
