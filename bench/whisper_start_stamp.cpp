// Stands in for whisper-cli in the start-latency benchmark: writes the CLOCK_MONOTONIC time
// it started at (ns) to the file named by WHISPER_START_STAMP, then prints a transcript.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

int main() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (const char* path = getenv("WHISPER_START_STAMP")) {
    if (FILE* f = fopen(path, "w")) {
      fprintf(f, "%lld\n", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec);
      fclose(f);
    }
  }
  puts("Hallo Welt");
  return 0;
}
