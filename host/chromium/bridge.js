// The page side of every late-bound operation. Evaluated once per execution
// context (the main world of a frame); the value of this expression, called
// with the list of compatibility scripts ([file name, function] each), is the
// bridge object. The host calls
// bridge.run(request) through Runtime.callFunctionOn and reads the answer by
// value.
//
// Objects never leave the page: they live in a handle table and cross as
// numbers. Handle 1 is the window, 2 the document of this context. Results are
// small arrays:
//   [0] nothing (undefined or null)      [1, bool]       [2, number]
//   [3, text]                            [4, handle, kind] kind: d w e o
//   [5, "NaN" | "Infinity" | "-Infinity"]
//   [6, handle, bytes]  a long text (more than kLongText units), kept in the
//                       page as a Blob of its UTF-8 bytes under the handle;
//                       the host reads it in chunks and releases it
//   [8, requestKind, payload]  work the host has to do (run a script, ...)
//   [9, path, own]  answer to p: the window's index path, and whether it is
//                   this context's own window
//   [-1, code, message]  failure; code: m no member, t type mismatch,
//                        x script exception, g object gone, a argument gone,
//                        u unsupported
//
// Batch answers (e, i, q) are one string instead, as by-value nested arrays
// are slow to serialise. Entries follow each other without separators:
//   0 nothing   T true   F false   n<number>;   N NaN   I Infinity
//   J -Infinity   s<length>:<text> (length in UTF-16 units)
//   o<kind><handle>;   r<kind><first>,<count>; (count objects of one kind
//   with the handles first, first+1, ...)   x<code> failure
//   q<length>:<JSON text of [requestKind, payload]> host request
//   b<handle>,<bytes>; a long text kept as a Blob, as [6, handle, bytes]
//   z<count>; that many empty texts (texts that failed a text test)
//   . (last) the batch stopped here: the entries after it were not read
// The answer to q (a plan) holds, for each planned read in order, "-" when
// it was not made, one entry for a member read, and for items their number
// as an n entry followed by that many entries.
//
// Every call stays well inside the host's deadline however big the page: a
// batch (e, i) stops, after at least one entry, once the request's time
// budget is spent or its text passes kBatchText units, and the host asks for
// the rest; items of a plan that run out of time are not made, reads of
// each item stop where the time ran out; long texts
// travel as Blobs, which the host reads in chunks without the page's main
// thread. Compatibility members that loop over the page keep to the budget
// as well (api.budget()).
//
// Requests: [op, handle, name, args, releases, budget] (budget: the ms of
// page work a request may take before it answers with what it has)
//   op r read, w write, c call, s default text, e read of each handle in
//   args[0] (with args[1], a text test [containment, value], a text that
//   fails the test comes back as ""), i items args[1]..args[0]-1 (args[1] 0
//   when absent), n number of live
//   handles, x nothing (only releases), p index path of a window from the
//   top, o frame owner element k of this document (raw, for the host), h raw
//   object of a handle, q plan: the reads args[0] in order, each [from,
//   name, args, countFrom]: read name(args) of the object read `from` gave
//   (-1: the handle's object), or when countFrom >= 0 the items of that
//   object, as many as the number read countFrom gave; a read [_, name, _,
//   _, eachOf, limit, test, stopAfter] is the reads of name of each of the
//   first limit items that items read eachOf gave, as op e answers them (in
//   the answer: their number as an n entry, then the entries); they stop
//   early when the budget runs out, and after stopAfter reads that may match
//   (when it is above 0: every value but a failure and a text that fails the
//   test). A read whose source is no object is not made.
// Arguments: text, number, bool, null, or {h: handle} for an object.
// Handle lists (args[0] of e, releases) are arrays of numbers or texts of
// decimal handles and ranges: "5-9,12".
//
// Built-ins are captured once, so a page that replaces them later does not
// break the bridge.
(function (compatScripts) {
  'use strict';
  const global = globalThis;
  const ownWindow = global.window;
  const ownDocument = global.document;
  const O = Object;
  const getOwnPropertyNames = O.getOwnPropertyNames;
  const getPrototypeOf = O.getPrototypeOf;
  const objectToString = O.prototype.toString;
  const apply = Reflect.apply;
  const MapCtor = Map;
  const WeakMapCtor = WeakMap;
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapHas = Map.prototype.has;
  const mapDelete = Map.prototype.delete;
  const mapSize = O.getOwnPropertyDescriptor(Map.prototype, 'size').get;
  const weakGet = WeakMap.prototype.get;
  const weakSet = WeakMap.prototype.set;
  const toLowerCase = String.prototype.toLowerCase;
  const trim = String.prototype.trim;
  const isWellFormed = String.prototype.isWellFormed;
  const toWellFormed = String.prototype.toWellFormed;
  const charCodeAt = String.prototype.charCodeAt;
  const stringify = JSON.stringify;
  const substring = String.prototype.substring;
  const indexOf = String.prototype.indexOf;
  const fromCharCode = String.fromCharCode;
  const trunc = Math.trunc;
  const StringCtor = String;
  const NumberCtor = Number;
  const isFiniteNumber = Number.isFinite;
  const isArray = Array.isArray;
  const collectionItem = HTMLCollection.prototype.item;
  const dateNow = Date.now;
  const BlobCtor = Blob;
  const blobSize = O.getOwnPropertyDescriptor(Blob.prototype, 'size').get;

  // The wire's letters and numbers, under the names host/chromium/bridge_wire.h
  // gives them (a test holds the two to each other).
  const BridgeOp = {
    kRead: 'r', kWrite: 'w', kCall: 'c', kDefaultText: 's', kReadEach: 'e', kItems: 'i', kHandleCount: 'n',
    kReleasesOnly: 'x', kWindowPath: 'p', kFrameOwner: 'o', kRawObject: 'h', kPlan: 'q',
  };
  const ObjectKind = { kDocument: 'd', kWindow: 'w', kElement: 'e', kOther: 'o' };
  const AnswerKind = {
    kFailure: -1, kNothing: 0, kBool: 1, kNumber: 2, kText: 3, kObject: 4, kNonFinite: 5, kLongText: 6,
    kHostRequest: 8, kWindowPath: 9,
  };
  const FailureCode = {
    kNoMember: 'm', kTypeMismatch: 't', kException: 'x', kObjectGone: 'g', kArgumentGone: 'a', kUnsupported: 'u',
  };
  const CompactEntry = {
    kNothing: '0', kTrue: 'T', kFalse: 'F', kNumber: 'n', kNaN: 'N', kInfinity: 'I', kMinusInfinity: 'J',
    kText: 's', kHostRequest: 'q', kObject: 'o', kObjectRun: 'r', kFailure: 'x', kLongText: 'b', kNotMade: '-',
    kStopped: '.', kEmptyTexts: 'z',
  };

  // Texts longer than this travel as a Blob; batch answers stop once their
  // text is longer than kBatchText; a budget not given is kDefaultBudget ms.
  const kLongText = 128 * 1024;
  const kBatchText = 1024 * 1024;
  const kDefaultBudget = 1000;

  // The handle table. Single objects sit in a map. The items that one
  // listing of a native collection gives take consecutive handles and sit in
  // an array of their own (a run), so that listing and releasing a long list
  // costs an array store per item instead of a map entry (which, for lists
  // of many thousand elements, also keeps the garbage collector busy). Runs
  // are kept in the order of their handles.
  const singles = new MapCtor();
  const runs = [];  // {first, items, live}
  let lastRun = null;
  let runLive = 0;  // live handles in runs
  let nextHandle = 3;
  apply(mapSet, singles, [1, ownWindow]);
  apply(mapSet, singles, [2, ownDocument]);

  function runOf(h) {
    if (lastRun !== null && h >= lastRun.first && h < lastRun.first + lastRun.items.length) return lastRun;
    let low = 0;
    let high = runs.length - 1;
    while (low <= high) {
      const middle = (low + high) >> 1;
      const run = runs[middle];
      if (h < run.first) high = middle - 1;
      else if (h >= run.first + run.items.length) low = middle + 1;
      else { lastRun = run; return run; }
    }
    return null;
  }
  // The object of a handle, or undefined (values are objects, never
  // undefined).
  function handleGet(h) {
    const value = apply(mapGet, singles, [h]);
    if (value !== undefined) return value;
    const run = runOf(h);
    return run === null ? undefined : run.items[h - run.first];
  }
  function handleSet(h, value) { apply(mapSet, singles, [h, value]); }
  // A new run whose first handle is `first`; items are added in order.
  function newRun(first) {
    const run = { first: first, items: [], live: 0 };
    runs[runs.length] = run;
    return run;
  }
  function runAdd(run, value) {
    run.items[run.items.length] = value;
    run.live++;
    runLive++;
  }
  function dropRun(run) {
    let at = runs.length - 1;
    while (at >= 0 && runs[at] !== run) at--;
    if (at < 0) return;
    for (; at + 1 < runs.length; at++) runs[at] = runs[at + 1];
    runs.length--;
    runLive -= run.live;
    run.live = 0;
    if (lastRun === run) lastRun = null;
  }
  // Releases the handles a..b (the window's and the document's stay); a run
  // that the range covers whole goes at once.
  function releaseRange(a, b) {
    let h = a > 2 ? a : 3;
    while (h <= b) {
      const run = runOf(h);
      if (run === null) {
        apply(mapDelete, singles, [h]);
        h++;
        continue;
      }
      const runEnd = run.first + run.items.length;
      const end = b + 1 < runEnd ? b + 1 : runEnd;
      if (h === run.first && end === runEnd) {
        dropRun(run);
      } else {
        for (; h < end; h++) {
          if (run.items[h - run.first] === undefined) continue;
          run.items[h - run.first] = undefined;
          run.live--;
          runLive--;
        }
        if (run.live === 0) dropRun(run);
      }
      h = end;
    }
  }
  function handleCount() { return apply(mapSize, singles, []) + runLive; }

  function lower(text) { return apply(toLowerCase, text, []); }

  function wellFormed(text) {
    // Lone surrogates would make the protocol's answer unreadable.
    if (isWellFormed && !apply(isWellFormed, text, [])) return apply(toWellFormed, text, []);
    return text;
  }

  class Failure {
    constructor(code, message) { this.code = code; this.message = message; }
  }
  function fail(code, message) { return new Failure(code, message); }

  // A request the host carries out after the call (it has no page-side form).
  class HostRequest {
    constructor(kind, payload) { this.kind = kind; this.payload = payload; }
  }

  function kindOf(value) {
    try { if (value.window === value) return ObjectKind.kWindow; } catch (e) { }
    try {
      const type = value.nodeType;
      if (type === 9) return ObjectKind.kDocument;
      if (type === 1) return ObjectKind.kElement;
    } catch (e) { }
    return ObjectKind.kOther;
  }

  function tagOf(value) {
    try { return apply(objectToString, value, []); } catch (e) { return ''; }
  }

  const collectionTags = {
    '[object HTMLCollection]': true, '[object NodeList]': true, '[object HTMLAllCollection]': true,
    '[object HTMLOptionsCollection]': true, '[object HTMLFormControlsCollection]': true,
    '[object RadioNodeList]': true,
  };
  function isCollection(value) { return collectionTags[tagOf(value)] === true; }

  function isObjectLike(value) {
    // document.all has typeof 'undefined' but is an object all the same.
    return (typeof value === 'object' && value !== null) || typeof value === 'function' ||
        (typeof value === 'undefined' && value !== undefined);
  }

  function encode(value) {
    if (value instanceof Failure) return [AnswerKind.kFailure, value.code, value.message];
    if (value instanceof HostRequest) return [AnswerKind.kHostRequest, value.kind, value.payload];
    if (value === undefined || value === null) return [AnswerKind.kNothing];
    switch (typeof value) {
      case 'boolean': return [AnswerKind.kBool, value];
      case 'number':
        if (isFiniteNumber(value)) return [AnswerKind.kNumber, value === 0 ? 0 : value];
        return [AnswerKind.kNonFinite, value !== value ? 'NaN' : (value > 0 ? 'Infinity' : '-Infinity')];
      case 'string':
        if (value.length > kLongText) return longText(value);
        return [AnswerKind.kText, wellFormed(value)];
      case 'bigint': return [AnswerKind.kText, StringCtor(value)];
      case 'symbol': return [AnswerKind.kText, wellFormed(StringCtor(value.description || ''))];
    }
    const id = nextHandle++;
    handleSet(id, value);
    return [AnswerKind.kObject, id, kindOf(value)];
  }

  // A long text as a Blob of its UTF-8 bytes (lone surrogates become U+FFFD),
  // kept under a handle until the host releases it.
  function longText(text) {
    const blob = new BlobCtor([text]);
    const id = nextHandle++;
    handleSet(id, blob);
    return [AnswerKind.kLongText, id, apply(blobSize, blob, [])];
  }

  // A time budget from a request (ms), and whether one started at `start`
  // is spent.
  function budgetOf(given) { return typeof given === 'number' && given > 0 ? given : kDefaultBudget; }
  function spent(start, budget) { return dateNow() - start >= budget; }

  // Writes the compact text of a batch answer entry by entry; objects of one
  // kind with consecutive handles become one run.
  class CompactWriter {
    constructor() { this.out = ''; this.runKind = ''; this.runFirst = 0; this.runCount = 0; this.emptyTexts = 0; }
    // Empty texts in a row (texts that failed a test) go as one entry.
    endEmptyTexts() {
      if (this.emptyTexts === 1) this.out += CompactEntry.kText + '0:';
      else if (this.emptyTexts > 1) this.out += CompactEntry.kEmptyTexts + this.emptyTexts + ';';
      this.emptyTexts = 0;
    }
    emptyText() {
      if (this.runCount > 0) this.endRun();
      this.emptyTexts++;
    }
    endRun() {
      if (this.runCount === 1) {
        this.out += CompactEntry.kObject + this.runKind + this.runFirst + ';';
      } else if (this.runCount > 1) {
        this.out += CompactEntry.kObjectRun + this.runKind + this.runFirst + ',' + this.runCount + ';';
      }
      this.runCount = 0;
    }
    object(id, kind) {
      if (this.emptyTexts > 0) this.endEmptyTexts();
      if (this.runCount > 0 && this.runKind === kind && this.runFirst + this.runCount === id) { this.runCount++; return; }
      this.endRun();
      this.runKind = kind; this.runFirst = id; this.runCount = 1;
    }
    raw(text) {
      if (this.runCount > 0) this.endRun();
      else if (this.emptyTexts > 0) this.endEmptyTexts();
      this.out += text;
    }
    // A text as encode() would give it, without the array.
    text(text) {
      if (text.length > kLongText) { this.entry(longText(text)); return; }
      const well = wellFormed(text);
      this.raw(CompactEntry.kText + well.length + ':' + well);
    }
    // An answer of encode().
    entry(e) {
      const type = e[0];
      if (type === AnswerKind.kObject) { this.object(e[1], e[2]); return; }
      switch (type) {
        case AnswerKind.kNothing: this.raw(CompactEntry.kNothing); break;
        case AnswerKind.kBool: this.raw(e[1] ? CompactEntry.kTrue : CompactEntry.kFalse); break;
        case AnswerKind.kNumber: this.raw(CompactEntry.kNumber + e[1] + ';'); break;
        case AnswerKind.kText: this.raw(CompactEntry.kText + e[1].length + ':' + e[1]); break;
        case AnswerKind.kNonFinite:
          this.raw(e[1] === 'NaN' ? CompactEntry.kNaN
                                  : (e[1] === 'Infinity' ? CompactEntry.kInfinity : CompactEntry.kMinusInfinity));
          break;
        case AnswerKind.kLongText: this.raw(CompactEntry.kLongText + e[1] + ',' + e[2] + ';'); break;
        case AnswerKind.kFailure: this.raw(CompactEntry.kFailure + e[1]); break;
        case AnswerKind.kHostRequest: {
          let request;
          try { request = wellFormed(apply(stringify, null, [[e[1], e[2]]])); } catch (error) { request = null; }
          this.raw(typeof request === 'string' ? CompactEntry.kHostRequest + request.length + ':' + request
                                               : CompactEntry.kFailure + FailureCode.kException);
          break;
        }
        default: this.raw(CompactEntry.kFailure + FailureCode.kException);
      }
    }
    // Any value, as encode() encodes it.
    value(value) {
      if (typeof value === 'string') this.text(value);
      else this.entry(encode(value));
    }
    get length() { return this.out.length; }
    finish() {
      this.endRun();
      this.endEmptyTexts();
      return this.out;
    }
  }

  // A list of encoded answers (the arrays of encode) as one string.
  function compactList(encoded) {
    const writer = new CompactWriter();
    for (let i = 0; i < encoded.length; i++) writer.entry(encoded[i]);
    return writer.finish();
  }

  // ASCII letters A-Z lowered, every other character kept.
  function lowerAscii(text) {
    let out = '';
    let start = 0;
    for (let i = 0; i < text.length; i++) {
      const c = apply(charCodeAt, text, [i]);
      if (c >= 65 && c <= 90) {
        out += apply(substring, text, [start, i]) + apply(fromCharCode, null, [c + 32]);
        start = i + 1;
      }
    }
    return start === 0 ? text : out + apply(substring, text, [start]);
  }
  function hasAsciiLetters(text) {
    for (let i = 0; i < text.length; i++) {
      const c = apply(charCodeAt, text, [i]) | 32;
      if (c >= 97 && c <= 122) return true;
    }
    return false;
  }

  // The text test of op e: [containment, value], the value with its ASCII
  // letters lowered and not empty. Texts are compared with their ASCII
  // letters lowered; a value without ASCII letters can skip that.
  function textTest(given) {
    if (!isArray(given) || typeof given[1] !== 'string' || given[1] === '') return null;
    const value = given[1];
    const containment = given[0] === 1;
    const fold = hasAsciiLetters(value);
    // A text is tested as it travels (well formed: a lone surrogate becomes
    // U+FFFD). A value without U+FFFD matches the text as it is just as well,
    // since none of its units is a surrogate or U+FFFD.
    const asItIs = apply(indexOf, value, ['\uFFFD']) < 0;
    return (given) => {
      const text = asItIs ? given : wellFormed(given);
      // A text that lowering leaves as it is has no ASCII capital either.
      const folded = fold && apply(toLowerCase, text, []) !== text ? lowerAscii(text) : text;
      return containment ? apply(indexOf, folded, [value]) >= 0 : folded === value;
    };
  }

  // The ranges of a handle list (an array of numbers, or a text of handles
  // and ranges), each given to range(first, last) in order.
  function eachHandleRange(given, range) {
    if (isArray(given)) {
      for (let i = 0; i < given.length; i++) range(given[i], given[i]);
      return;
    }
    const text = StringCtor(given);
    let at = 0;
    const number = () => {
      let value = 0;
      for (;;) {
        const c = apply(charCodeAt, text, [at]);
        if (!(c >= 48 && c <= 57)) return value;
        value = value * 10 + (c - 48);
        at++;
      }
    };
    while (at < text.length) {
      const first = number();
      let last = first;
      if (apply(charCodeAt, text, [at]) === 45) { at++; last = number(); }
      range(first, last);
      if (at < text.length) at++;  // the comma (or a stray character)
    }
  }
  // A handle list as an array of handles.
  function handleList(given) {
    if (isArray(given)) return given;
    const list = [];
    eachHandleRange(given, (first, last) => {
      for (let h = first; h <= last; h++) list[list.length] = h;
    });
    return list;
  }
  function releaseHandles(given) {
    eachHandleRange(given, (first, last) => {
      if (typeof first === 'number' && typeof last === 'number') releaseRange(first, last);
    });
  }

  function decode(argument) {
    if (isObjectLike(argument) && !isArray(argument) && typeof argument.h === 'number') {
      const object = handleGet(argument.h);
      if (object === undefined) throw fail(FailureCode.kArgumentGone, 'argument object is gone');
      return object;
    }
    return argument;
  }

  // Member lookup: an exact member first, else a case-insensitive match up the
  // prototype chain. Names found on prototypes are remembered per prototype.
  const protoNames = new WeakMapCtor();
  function namesOf(level, cacheable) {
    if (cacheable) {
      let cached;
      try { cached = apply(weakGet, protoNames, [level]); } catch (e) { }
      if (cached) return cached;
    }
    const map = new MapCtor();
    let names;
    try { names = getOwnPropertyNames(level); } catch (e) { names = []; }
    for (let i = 0; i < names.length; i++) {
      const key = names[i];
      const folded = lower(key);
      if (!apply(mapHas, map, [folded])) apply(mapSet, map, [folded, key]);
    }
    if (cacheable) { try { apply(weakSet, protoNames, [level, map]); } catch (e) { } }
    return map;
  }
  function findMember(object, name) {
    try { if (name in object) return name; } catch (e) { }
    const folded = lower(name);
    const key = apply(mapGet, namesOf(object, false), [folded]);
    if (key !== undefined) return key;
    let prototype;
    try { prototype = getPrototypeOf(object); } catch (e) { return null; }
    return findOnPrototypes(prototype, folded);
  }
  // The key matching `folded` on `level` or further up its chain (the
  // object itself being the first of 64 levels), or null.
  function findOnPrototypes(level, folded) {
    for (let depth = 1; depth < 64 && level !== null && level !== undefined; depth++) {
      const key = apply(mapGet, namesOf(level, true), [folded]);
      if (key !== undefined) return key;
      try { level = getPrototypeOf(level); } catch (e) { break; }
    }
    return null;
  }

  // findMember for many objects in a row: each object's own members are
  // looked at first, as findMember does, and the key a prototype chain gives
  // is looked up once per prototype. `absent`: the caller saw `name in
  // object` false already.
  function memberFinder(name) {
    const folded = lower(name);
    const byPrototype = new MapCtor();
    return (object, absent) => {
      if (absent !== true) {
        try {
          if (name in object) return name;
        } catch (e) {
          return findMember(object, name);
        }
      }
      let own;
      try { own = getOwnPropertyNames(object); } catch (e) { own = []; }
      for (let i = 0; i < own.length; i++) {
        if (lower(own[i]) === folded) return own[i];
      }
      let prototype;
      try { prototype = getPrototypeOf(object); } catch (e) { return null; }
      let key = apply(mapGet, byPrototype, [prototype]);
      if (key === undefined) {
        key = findOnPrototypes(prototype, folded);
        apply(mapSet, byPrototype, [prototype, key]);
      }
      return key;
    };
  }

  // Compatibility members (defined by the scripts of compat/): name (lower
  // case) -> entries {applies(object), get(object)} for properties or
  // {applies(object), invoke(object, args)} for methods. They are checked
  // before the object's own members.
  const compat = new MapCtor();
  function define(name, entry) {
    const key = lower(name);
    let list = apply(mapGet, compat, [key]);
    if (!list) { list = []; apply(mapSet, compat, [key, list]); }
    list.unshift(entry);  // later definitions win
  }
  function compatList(name) { return apply(mapGet, compat, [lower(name)]) || null; }
  function compatFor(object, name) { return compatIn(compatList(name), object); }
  function compatIn(list, object) {
    if (!list) return null;
    for (let i = 0; i < list.length; i++) {
      let applies = false;
      try { applies = list[i].applies(object); } catch (e) { }
      if (applies) return list[i];
    }
    return null;
  }

  // OLE-style conversions for writes: the value takes the type the member has.
  function toBool(value) {
    switch (typeof value) {
      case 'boolean': return value;
      case 'number': return value !== 0;
      case 'string': {
        const text = lower(apply(trim, value, []));
        if (text === 'true') return true;
        if (text === 'false') return false;
        if (text !== '' && NumberCtor(text) === NumberCtor(text)) return NumberCtor(text) !== 0;
        break;
      }
    }
    if (value === null || value === undefined) return false;
    throw fail(FailureCode.kTypeMismatch, 'value does not convert to a boolean');
  }
  function toNumber(value) {
    switch (typeof value) {
      case 'number': return value;
      case 'boolean': return value ? -1 : 0;
      case 'string': {
        const text = apply(trim, value, []);
        if (text !== '' && /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text)) return NumberCtor(text);
        break;
      }
    }
    if (value === null || value === undefined) return 0;
    throw fail(FailureCode.kTypeMismatch, 'value does not convert to a number');
  }
  function toText(value) {
    if (typeof value === 'boolean') return value ? '-1' : '0';
    if (value === null || value === undefined) return '';
    return StringCtor(value);
  }

  function read(object, name, args) { return readWith(object, name, args, compatList(name)); }

  // read, with the compatibility entries of the name looked up already and,
  // optionally, a memberFinder for it (a batch reads one name of many
  // objects).
  function readWith(object, name, args, entries, finder, absent) {
    const entry = compatIn(entries, object);
    if (entry) {
      if (entry.get) {
        const value = entry.get(object);
        return args.length && isObjectLike(value) && typeof value.item === 'function' ? value.item(args[0]) : value;
      }
      if (args.length) return entry.invoke(object, args);
      return (...rest) => entry.invoke(object, rest);
    }
    const key = finder ? finder(object, absent) : findMember(object, name);
    if (key === null) return fail(FailureCode.kNoMember, 'no member ' + name);
    const value = object[key];
    if (args.length) {
      if (typeof value === 'function') return apply(value, object, args);
      if (isObjectLike(value) && typeof value.item === 'function') return value.item(...args);
    }
    return value;
  }

  function call(object, name, args) {
    const entry = compatFor(object, name);
    if (entry) return entry.invoke ? entry.invoke(object, args) : entry.get(object);
    const key = findMember(object, name);
    if (key === null) return fail(FailureCode.kNoMember, 'no member ' + name);
    const value = object[key];
    if (typeof value === 'function') return apply(value, object, args);
    return value;
  }

  function write(object, name, value) {
    const entry = compatFor(object, name);
    if (entry) {
      // A compatibility property with a setter takes writes; others are read-only.
      if (!entry.set) return fail(FailureCode.kTypeMismatch, 'member is read-only: ' + name);
      entry.set(object, value);
      return null;
    }
    const key = findMember(object, name);
    if (key === null) {
      object[name] = value;  // a new expando member
      return null;
    }
    const current = object[key];
    let converted = value;
    switch (typeof current) {
      case 'boolean': converted = toBool(value); break;
      case 'number': converted = toNumber(value); break;
      case 'string': converted = isObjectLike(value) ? StringCtor(value) : toText(value); break;
    }
    object[key] = converted;
    return null;
  }

  function isGone(object) {
    // A node whose document lost its window (the frame navigated or went
    // away) belongs to a page that is gone.
    try {
      if (object.ownerDocument === ownDocument) return false;  // a node of this page
      const type = object.nodeType;
      const doc = type === 9 ? object : (type ? object.ownerDocument : null);
      if (doc && doc !== ownDocument && !doc.defaultView) return true;
    } catch (e) { }
    return false;
  }

  // Index path of a window from the top: path[i] is the index of the next
  // window among its parent's frames.
  function windowPath(win) {
    const path = [];
    let current = win;
    for (let depth = 0; depth < 64; depth++) {
      const parent = current.parent;
      if (parent === current || parent === null || parent === undefined) return path.reverse();
      let index = -1;
      for (let i = 0; i < parent.length; i++) {
        if (parent[i] === current) { index = i; break; }
      }
      if (index < 0) return null;
      path.push(index);
      current = parent;
    }
    return null;
  }

  // The element of this document that holds frame `index` of our window.
  function frameOwner(index) {
    const target = ownWindow[index];
    if (!target) return null;
    const owners = ownDocument.querySelectorAll('iframe, frame, object, embed, fencedframe, portal');
    for (let i = 0; i < owners.length; i++) {
      try { if (owners[i].contentWindow === target) return owners[i]; } catch (e) { }
    }
    return null;
  }

  function guarded(fn) {
    try {
      return fn();
    } catch (e) {
      return caught(e);
    }
  }
  function caught(e) {
    if (e instanceof Failure) return e;
    let message = 'exception';
    try { message = StringCtor(e && e.message !== undefined ? e.message : e); } catch (e2) { }
    return fail(FailureCode.kException, message);
  }

  // Writes the items from..count-1 of a collection (or window) as encode()
  // encodes them, or fewer when the budget from `start` is spent first (at
  // least one is written); the number written. `objects`, when given, gets
  // each item that is an object (null for the others).
  function writeItems(writer, object, from, count, start, budget, objects) {
    // Which "item" applies depends on the object only: look it up once.
    const entry = compatFor(object, 'item');
    const method = entry && !entry.get ? entry : null;
    // A collection of the page's own: its item read directly, as the
    // compatibility "item" would call it.
    const native = method !== null && tagOf(object) === '[object HTMLCollection]';
    let run = null;
    let i = from;
    for (; i < count; i++) {
      // The clock is read now and then for a native collection, whose items
      // take well under a microsecond each.
      if (i > from && (!native || ((i - from) & 255) === 0) && spent(start, budget)) break;
      if (!native) {
        const value = guarded(() => method ? method.invoke(object, [i]) : read(object, 'item', [i]));
        if (objects) objects[objects.length] = isObjectLike(value) && !(value instanceof Failure) ? value : null;
        writer.entry(encode(value));
        continue;
      }
      let element;
      try {
        element = apply(collectionItem, object, [i]);
      } catch (e) {
        if (objects) objects[objects.length] = null;
        writer.entry(encode(caught(e)));
        continue;
      }
      if (objects) objects[objects.length] = element === undefined ? null : element;
      if (element === null || element === undefined) { writer.raw(CompactEntry.kNothing); continue; }
      // Only this loop takes handles here: they follow each other.
      const id = nextHandle++;
      if (run === null) run = newRun(id);
      runAdd(run, element);
      writer.object(id, kindOf(element));
    }
    return i - from;
  }

  // Takes the handles from `first` on out of the table again.
  function forgetFrom(first) {
    while (runs.length > 0 && runs[runs.length - 1].first >= first) dropRun(runs[runs.length - 1]);
    for (let h = first; h < nextHandle; h++) apply(mapDelete, singles, [h]);
  }

  // Writes the reads of `name` of objects 0..count-1 (objectAt(i); undefined
  // or null for one that is gone) as op e answers them, with the text test
  // `passes`; stops early (after at least one) once the budget from `start`
  // is spent or the text is long, and, when `stopAfter` > 0, after that many
  // reads that may match (every value but a failure and a text failing the
  // test). `listed`: the objects were just listed from a live document in
  // this call, so none is gone. The number written.
  function writeEach(writer, count, objectAt, name, passes, start, budget, stopAfter, listed) {
    const entries = compatList(name);
    const finder = memberFinder(name);
    const none = [];
    let mayMatch = 0;
    for (let i = 0; i < count; i++) {
      if (i > 0 && (((i & 15) === 0 && (writer.length > kBatchText || spent(start, budget))) ||
                    (stopAfter > 0 && mayMatch >= stopAfter))) return i;
      const each = objectAt(i);
      if (each === undefined || each === null || (listed !== true && isGone(each))) {
        writer.raw(CompactEntry.kFailure + FailureCode.kObjectGone);
        continue;
      }
      let value;
      try {
        // readWith's own steps for a name without compatibility entries:
        // the object's member of that very name, else the lookup.
        let direct = null;
        if (entries === null) {
          try { direct = name in each; } catch (e) { direct = null; }
        }
        value = direct === true ? each[name] : readWith(each, name, none, entries, finder, direct === false);
      } catch (e) {
        value = caught(e);
      }
      if (typeof value === 'string') {
        if (passes && !passes(value)) {
          writer.emptyText();
          continue;
        }
        mayMatch++;
        writer.text(value);
        continue;
      }
      if (!(value instanceof Failure)) mayMatch++;
      writer.value(value);
    }
    return count;
  }

  // Runs the planned reads (op q) and answers them as one string. Items that
  // do not all fit in the budget are not made; reads of each item answer as
  // far as they got.
  function plan(root, reads, budget) {
    const start = dateNow();
    const notMade = {};
    const values = [];
    const itemObjects = [];
    let out = '';
    for (let k = 0; k < reads.length; k++) {
      const planned = reads[k];
      const eachOf = planned[4];
      if (typeof eachOf === 'number' && eachOf >= 0) {
        const objects = eachOf < k ? itemObjects[eachOf] : undefined;
        if (!objects) { out += CompactEntry.kNotMade; continue; }
        // The reads made before the budget ran out or enough may match.
        const limit = Math.min(planned[5] > 0 ? planned[5] : 0, objects.length);
        const stopAfter = typeof planned[7] === 'number' && planned[7] > 0 ? planned[7] : 0;
        const writer = new CompactWriter();
        const read = writeEach(writer, limit, (i) => objects[i], planned[1], textTest(planned[6]), start, budget,
                               stopAfter, true);
        out += CompactEntry.kNumber + read + ';' + writer.finish();
        continue;
      }
      const from = planned[0];
      const source = from < 0 ? root : (from < k ? values[from] : notMade);
      values[k] = notMade;
      if (source === notMade || !isObjectLike(source)) { out += CompactEntry.kNotMade; continue; }
      if (isGone(source)) { out += CompactEntry.kFailure + FailureCode.kObjectGone; continue; }
      const countFrom = planned[3];
      if (countFrom >= 0) {
        const count = countFrom < k ? values[countFrom] : notMade;
        if (typeof count !== 'number' || !(count < 2147483648)) { out += CompactEntry.kNotMade; continue; }
        const n = count > 0 ? trunc(count) : 0;
        const first = nextHandle;
        const writer = new CompactWriter();
        const objects = [];
        if (writeItems(writer, source, 0, n, start, budget, objects) < n) {
          forgetFrom(first);
          out += CompactEntry.kNotMade;
          continue;
        }
        itemObjects[k] = objects;
        out += CompactEntry.kNumber + n + ';' + writer.finish();
        continue;
      }
      const readArgs = planned[2] || [];
      let value;
      try {
        const decoded = [];
        for (let i = 0; i < readArgs.length; i++) decoded[i] = decode(readArgs[i]);
        value = guarded(() => read(source, planned[1], decoded));
      } catch (e) {
        value = e instanceof Failure ? e : fail(FailureCode.kException, 'exception');
      }
      if (!(value instanceof Failure) && !(value instanceof HostRequest)) values[k] = value;
      out += compactList([encode(value)]);
    }
    return out;
  }

  // The budget of the request being run.
  let budget = kDefaultBudget;

  // While a request runs, errors made in this context record no stack
  // frames, so that a page's getter or function that a read calls finds none
  // of the bridge in new Error().stack. Only a plain writable
  // Error.stackTraceLimit is touched: writing one a page made an accessor
  // would call the page.
  const ErrorCtor = Error;
  const getOwnPropertyDescriptor = O.getOwnPropertyDescriptor;
  function run(request) {
    const limit = getOwnPropertyDescriptor(ErrorCtor, 'stackTraceLimit');
    const hide = limit !== undefined && limit.writable === true && !('get' in limit);
    if (hide) ErrorCtor.stackTraceLimit = 0;
    try {
      return runRequest(request);
    } finally {
      if (hide) ErrorCtor.stackTraceLimit = limit.value;
    }
  }

  function runRequest(request) {
    const op = request[0];
    budget = budgetOf(request[5]);
    if (request[4]) releaseHandles(request[4]);
    if (op === BridgeOp.kReleasesOnly) return [AnswerKind.kNothing];
    if (op === BridgeOp.kHandleCount) return [AnswerKind.kNumber, handleCount()];
    if (op === BridgeOp.kFrameOwner) return guarded(() => frameOwner(request[3][0]));
    const handle = request[1];
    const object = handleGet(handle);
    if (object === undefined) return [AnswerKind.kFailure, FailureCode.kObjectGone, 'object is gone'];
    if (op === BridgeOp.kRawObject) return object;
    if (isGone(object)) return [AnswerKind.kFailure, FailureCode.kObjectGone, 'the object\'s page is gone'];
    const name = request[2];
    const args = request[3] || [];
    switch (op) {
      case BridgeOp.kRead: return encode(guarded(() => read(object, name, args.map(decode))));
      case BridgeOp.kCall: return encode(guarded(() => call(object, name, args.map(decode))));
      case BridgeOp.kWrite: return encode(guarded(() => write(object, name, decode(args[0]))));
      case BridgeOp.kDefaultText: return encode(guarded(() => StringCtor(object)));
      case BridgeOp.kWindowPath: {
        const path = guarded(() => windowPath(kindOf(object) === ObjectKind.kDocument ? object.defaultView : object));
        if (path instanceof Failure) return encode(path);
        if (path === null) return [AnswerKind.kFailure, FailureCode.kUnsupported, 'window is not part of this page'];
        return [AnswerKind.kWindowPath, path, object === ownWindow || object === ownDocument];
      }
      case BridgeOp.kReadEach: {
        const list = handleList(args[0]);
        const writer = new CompactWriter();
        const written = writeEach(writer, list.length, (i) => handleGet(list[i]), name, textTest(args[1]), dateNow(),
                                  budget, 0, false);
        return writer.finish() + (written < list.length ? CompactEntry.kStopped : '');
      }
      case BridgeOp.kItems: {
        const count = args[0];
        const from = typeof args[1] === 'number' && args[1] > 0 ? args[1] : 0;
        const writer = new CompactWriter();
        const written = writeItems(writer, object, from, count, dateNow(), budget);
        return writer.finish() + (from + written < count ? CompactEntry.kStopped : '');
      }
      case BridgeOp.kPlan: return plan(object, args[0], budget);
    }
    return [AnswerKind.kFailure, FailureCode.kUnsupported, 'unknown request ' + op];
  }

  const api = {
    define: define,
    kindOf: kindOf,
    isCollection: isCollection,
    fail: fail,
    hostRequest: (kind, payload) => new HostRequest(kind, payload),
    budget: () => budget,
    ownWindow: ownWindow,
    ownDocument: ownDocument,
  };
  // A compatibility script that throws while it loads is left out, and the
  // bridge comes as a BridgeWithLoadFailures (the class name the host sees)
  // that lists which and why.
  const loadFailures = [];
  for (let i = 0; i < compatScripts.length; i++) {
    try {
      compatScripts[i][1](api);
    } catch (e) {
      loadFailures[loadFailures.length] = compatScripts[i][0] + ': ' + caught(e).message;
    }
  }
  if (loadFailures.length === 0) return { run: run };
  class BridgeWithLoadFailures {
    constructor() { this.run = run; this.loadFailures = loadFailures; }
  }
  return new BridgeWithLoadFailures();
})
