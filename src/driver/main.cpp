// datrepack: unpacks the game's .dat archives into folders and packs folders into archives.
#include "driver/driver.h"

int main(int argc, char** argv) { return datrepack::runDriver(argc, argv); }
