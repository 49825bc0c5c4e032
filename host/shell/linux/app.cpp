#include "host/shell/linux/app.h"

#include <gtk/gtk.h>

namespace kavro {
int run() {
  gtk_init(nullptr, nullptr);
  return 0;
}
}  // namespace kavro
