#pragma once

#include "SoakStudent.h"

namespace soak {

// Takes `student` through a class of `minutes` minutes and then `rounds` leaves (each after the
// first followed by a new entry and a short stay), in this process, and prints its figures on
// standard output, one line each minute of the class and after each leave:
//   minute <m> <file handles> <threads> <UDP sockets> <RSS KiB> [still]
//   round <r> <file handles> <threads> <UDP sockets> <RSS KiB>
//   error <why>
// ("still": the teacher's picture did not move in that minute; "error": this side cannot go on).
// Returns 0 once every figure is out.
int runSide(Student &student, int minutes, int rounds);

} // namespace soak
