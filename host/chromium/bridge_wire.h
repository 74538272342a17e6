// The letters and numbers of the bridge's wire, as bridge.js writes and reads
// them (its header comment describes the whole format).
#pragma once

#include <string>
#include <string_view>

#include "host/automation_error.h"

namespace host::chromium {

// Request ops.
enum class BridgeOp : char {
  Read = 'r',
  Write = 'w',
  Call = 'c',
  DefaultText = 's',
  ReadEach = 'e',
  Items = 'i',
  HandleCount = 'n',
  ReleasesOnly = 'x',
  WindowPath = 'p',
  FrameOwner = 'o',
  RawObject = 'h',
  Plan = 'q',
};

// The op as it stands in a request.
inline std::string opText(BridgeOp op) { return std::string(1, static_cast<char>(op)); }

// What kind of object an object answer is.
enum class ObjectKind : char {
  Document = 'd',
  Window = 'w',
  Element = 'e',
  Other = 'o',
};

// The kind named by its letter; Other for any other letter.
ObjectKind objectKindOf(char letter);

// The first number of a by-value answer ([kind, ...]).
enum class AnswerKind : int {
  Failure = -1,     // [-1, code, message]
  Nothing = 0,      // [0]
  Bool = 1,         // [1, bool]
  Number = 2,       // [2, number]
  Text = 3,         // [3, text]
  Object = 4,       // [4, handle, kind]
  NonFinite = 5,    // [5, "NaN" | "Infinity" | "-Infinity"]
  LongText = 6,     // [6, handle, bytes]: a text kept in the page as a Blob
  HostRequest = 8,  // [8, requestKind, payload]
  WindowPath = 9,   // [9, path, own]
};

// The code of a failure answer.
enum class FailureCode : char {
  NoMember = 'm',
  TypeMismatch = 't',
  Exception = 'x',
  ObjectGone = 'g',
  ArgumentGone = 'a',
  Unsupported = 'u',
};

// The error kind of a failure code (ScriptException for an unknown one).
AutomationError failureKind(FailureCode code);

// The letter that starts an entry of a compact batch answer.
enum class CompactEntry : char {
  Nothing = '0',
  True = 'T',
  False = 'F',
  Number = 'n',          // n<number>;
  NaN = 'N',
  Infinity = 'I',
  MinusInfinity = 'J',
  Text = 's',            // s<length>:<text>
  HostRequest = 'q',     // q<length>:<JSON of [kind, payload]>
  Object = 'o',          // o<kind><handle>;
  ObjectRun = 'r',       // r<kind><first>,<count>;
  Failure = 'x',         // x<code>
  LongText = 'b',        // b<handle>,<bytes>; a text kept in the page as a Blob
  NotMade = '-',         // a planned read that was not made
  Stopped = '.',         // last: the batch stopped, the rest was not read
};

}  // namespace host::chromium
