// The controller's exit codes; --help lists them.
#pragma once

namespace controller {

enum ExitCode : int {
  kExitOk = 0,              // done; login-state: logged in
  kExitFailure = 1,         // cannot listen (port in use) or another start-up failure
  kExitUsage = 2,           // bad command line
  kExitNeverConnected = 3,  // the agent did not connect within --wait
  kExitLoggedOut = 4,       // the marketplace session is not (or no longer) logged in
  kExitTimeLimit = 5,       // no answer within --timeout
  kExitAgentGone = 6,       // the agent closed its connection and did not come back
  kExitOutputError = 7,     // the pages or the items could not be written (or read, for extract and report)
  kExitNoItems = 8,         // a listing page yielded no items with the rules; the pages are kept
  kExitVerification = 9,    // a verification page was not solved within --wall-timeout
  kExitDatabase = 10,       // farm: the database cannot be reached or holds no farm tables of this version
  kExitNoSuchJob = 11,      // farm export: no job with that id
  kExitInterrupted = 130,   // SIGINT or SIGTERM
};

}  // namespace controller
