/* A library someone put beside a copy of the program: loading it leaves a file named
 * planted-ran in the working directory. It has none of the sensor library's exports. */
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void Planted(void) {
  const int fd = open("planted-ran", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) close(fd);
}
