/* The program's front door: starts the program beside it with SIGTERM,
 * SIGINT and SIGHUP held back.
 *
 * The program loads large libraries before any of its own code runs (on a
 * busy machine this takes most of a second), and an exit signal in that time
 * would kill it. A blocked signal stays pending across exec; the program
 * unblocks these signals once its handlers are in place, and a signal sent
 * while it loaded then ends it the orderly way. This file needs nothing but
 * the C library, so that it starts in no time itself.
 *
 * LAUNCHED_PROGRAM names the program's file, in the folder of this one. */

#include <errno.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  (void)argc;
  sigset_t exit_signals;
  sigemptyset(&exit_signals);
  sigaddset(&exit_signals, SIGTERM);
  sigaddset(&exit_signals, SIGINT);
  sigaddset(&exit_signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &exit_signals, NULL);

  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    perror("cannot find the program's folder");
    return 101;
  }
  path[length] = '\0';
  char* slash = strrchr(path, '/');
  size_t folder = slash ? (size_t)(slash - path) + 1 : 0;
  if (folder + sizeof LAUNCHED_PROGRAM > sizeof path) {
    fputs("cannot start the program: its folder's path is too long\n", stderr);
    return 101;
  }
  memcpy(path + folder, LAUNCHED_PROGRAM, sizeof LAUNCHED_PROGRAM);
  /* The arguments as given: the program sees the name it was started by. */
  execv(path, argv);
  fprintf(stderr, "cannot start %s: %s\n", path, strerror(errno));
  return 101;
}
