#pragma once

#include <QImage>

// The application mark: a lens on an accent tile. Drawn at each size rather than scaled, so the
// small icons stay sharp.
QImage appIcon(int size);
