// The letters and numbers of the bridge's wire, as bridge.js writes and reads
// them (its header comment describes the whole format).
#pragma once

#include <string>
#include <string_view>

#include "host/automation_error.h"

namespace host::chromium {

// Request ops.
enum class BridgeOp : char {
  kRead = 'r',
  kWrite = 'w',
  kCall = 'c',
  kDefaultText = 's',
  kReadEach = 'e',
  kItems = 'i',
  kHandleCount = 'n',
  kReleasesOnly = 'x',
  kWindowPath = 'p',
  kFrameOwner = 'o',
  kRawObject = 'h',
  kPlan = 'q',
};

// The op as it stands in a request.
inline std::string opText(BridgeOp op) { return std::string(1, static_cast<char>(op)); }

// What kind of object an object answer is.
enum class ObjectKind : char {
  kDocument = 'd',
  kWindow = 'w',
  kElement = 'e',
  kOther = 'o',
};

// The kind named by its letter; Other for any other letter.
ObjectKind objectKindOf(char letter);

// The first number of a by-value answer ([kind, ...]).
enum class AnswerKind : int {
  kFailure = -1,     // [-1, code, message]
  kNothing = 0,      // [0]
  kBool = 1,         // [1, bool]
  kNumber = 2,       // [2, number]
  kText = 3,         // [3, text]
  kObject = 4,       // [4, handle, kind]
  kNonFinite = 5,    // [5, "NaN" | "Infinity" | "-Infinity"]
  kLongText = 6,     // [6, handle, bytes]: a text kept in the page as a Blob
  kHostRequest = 8,  // [8, requestKind, payload]
  kWindowPath = 9,   // [9, path, own]
};

// The code of a failure answer.
enum class FailureCode : char {
  kNoMember = 'm',
  kTypeMismatch = 't',
  kException = 'x',
  kObjectGone = 'g',
  kArgumentGone = 'a',
  kUnsupported = 'u',
};

// The error kind of a failure code (ScriptException for an unknown one).
AutomationError failureKind(FailureCode code);

// The letter that starts an entry of a compact batch answer.
enum class CompactEntry : char {
  kNothing = '0',
  kTrue = 'T',
  kFalse = 'F',
  kNumber = 'n',          // n<number>;
  kNaN = 'N',
  kInfinity = 'I',
  kMinusInfinity = 'J',
  kText = 's',            // s<length>:<text>
  kHostRequest = 'q',     // q<length>:<JSON of [kind, payload]>
  kObject = 'o',          // o<kind><handle>;
  kObjectRun = 'r',       // r<kind><first>,<count>;
  kFailure = 'x',         // x<code>
  kLongText = 'b',        // b<handle>,<bytes>; a text kept in the page as a Blob
  kNotMade = '-',         // a planned read that was not made
  kStopped = '.',         // last: the batch stopped, the rest was not read
  kEmptyTexts = 'z',      // z<count>; that many empty texts (texts that failed a text test)
};

}  // namespace host::chromium
