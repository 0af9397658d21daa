/* Brennic: the outside device library Telvane upgrades some devices through. Its public header
   lives with the library. */
#ifndef TELVANE_OUTSIDE_BRENNIC_H
#define TELVANE_OUTSIDE_BRENNIC_H

#include "outside/brennic/brennic.h"

#endif /* TELVANE_OUTSIDE_BRENNIC_H */
