/*
 * Holds the one definition behind the category declared in the header.
 */
#include "geocluelogging.h"

Q_LOGGING_CATEGORY(lcPositioningGeoclue, "qt.positioning.geoclue")
