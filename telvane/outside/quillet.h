/* Quillet: the outside device library Telvane logs in to and upgrades some devices through.
   Its public header lives with the library. */
#ifndef TELVANE_OUTSIDE_QUILLET_H
#define TELVANE_OUTSIDE_QUILLET_H

#include "outside/quillet/quillet.h"

#endif /* TELVANE_OUTSIDE_QUILLET_H */
