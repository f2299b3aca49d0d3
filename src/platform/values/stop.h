// The end of a run before its last stage: an orderly stop, a failure report,
// or a user break. Thrown where the run ends and caught only by the entry
// point (run/run.cc), which returns `status` as the exit status, so nothing
// runs after the stage that ended the run and a test never loses its process.
#ifndef TWITSWAT_PLATFORM_VALUES_STOP_H_
#define TWITSWAT_PLATFORM_VALUES_STOP_H_

namespace twitswat {

struct Stop {
  int status;
  bool failure_report;  // the failure report was written
};

}  // namespace twitswat

#endif  // TWITSWAT_PLATFORM_VALUES_STOP_H_
