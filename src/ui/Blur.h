#pragma once
// A small separable blur for snapshots: three box passes per direction approximate a Gaussian
// of the given radius (in the image's own pixels). Premultiplied alpha, so edges stay clean.

#include <QImage>

namespace corkle {

QImage blurred(const QImage &source, double radius);

} // namespace corkle
