#include "host/shell/linux/app.h"

int main() { return kavro::run(); }
