#include "app/run.h"

int app_main() { return quillo::app::run(); }

int main() { return app_main(); }
