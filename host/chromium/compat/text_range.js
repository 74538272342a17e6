// Text ranges over an element's text, as element.createTextRange() gave them:
// findText, text, pasteHTML and moveStart (names match without regard to case
// through the bridge). A range is a live DOM range, so it follows changes of
// the page; its text is the text of the element's text nodes outside script
// and style elements.
//
// Every operation walks the text nodes from the range's start onwards only as
// far as it needs, so a loop of findText, pasteHTML and moveStart over the
// whole element reads its text about once. pasteAroundEach is that loop in
// one call: every call after a change of the page waits for the page to lay
// itself out again, which on a big page costs more than the loop itself.
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const toLowerCase = String.prototype.toLowerCase;
  const indexOf = String.prototype.indexOf;
  const substring = String.prototype.substring;
  const createRange = Document.prototype.createRange;
  const createElement = Document.prototype.createElement;
  const createTextNode = Document.prototype.createTextNode;
  const importNode = Document.prototype.importNode;
  const cloneNode = Node.prototype.cloneNode;
  const appendChild = Node.prototype.appendChild;
  const insertBefore = Node.prototype.insertBefore;
  const deleteData = CharacterData.prototype.deleteData;
  const splitText = Text.prototype.splitText;
  const htmlNamespace = 'http://www.w3.org/1999/xhtml';
  const replace = String.prototype.replace;
  const isWellFormed = String.prototype.isWellFormed;
  const toWellFormed = String.prototype.toWellFormed;
  const dateNow = Date.now;
  const regExpTest = RegExp.prototype.test;
  const regExpExec = RegExp.prototype.exec;
  const arrayJoin = Array.prototype.join;
  const matches = Element.prototype.matches;
  const querySelectorAll = Element.prototype.querySelectorAll;
  const createTreeWalker = Document.prototype.createTreeWalker;
  const nextNode = TreeWalker.prototype.nextNode;
  const SetCtor = Set;
  const setAdd = Set.prototype.add;
  const setHas = Set.prototype.has;
  const rangeProto = Range.prototype;
  const textNodeType = 3;
  const showText = 4;  // NodeFilter.SHOW_TEXT
  const noArguments = [];
  // Elements whose text is no page text.
  const hiddenSelector = 'script, style, noscript, template';
  const isHidden = (node) => node.nodeType === 1 && apply(matches, node, [hiddenSelector]);

  // One UTF-16 unit with its letter case folded, length kept.
  function fold(unit) {
    const lower = apply(toLowerCase, unit, []);
    return lower.length === 1 ? lower : unit;
  }

  // Units that lowering a whole text does not fold as fold() does: a
  // capital sigma (lowered by its place in a word), surrogates (lowered as
  // pairs, where fold() keeps each half) and a capital dotted I (lowered to
  // two units).
  const contextCased = /[\u0130\u03A3\uD800-\uDFFF]/;
  const contextCasedAll = /[\u0130\u03A3\uD800-\uDFFF]/g;

  // A stretch without those units, each unit folded as fold() folds it:
  // lowering it whole gives the same when that keeps its length.
  function foldPlain(text) {
    const lower = apply(toLowerCase, text, []);
    if (lower.length === text.length) return lower;
    let folded = '';
    for (let i = 0; i < text.length; i++) folded += fold(text[i]);
    return folded;
  }

  // A text with each unit folded as fold() folds it: the stretches between
  // the units above lowered whole, those units one by one.
  function foldText(text) {
    if (!apply(regExpTest, contextCased, [text])) return foldPlain(text);
    const pieces = [];
    let count = 0;
    contextCasedAll.lastIndex = 0;
    let done = 0;
    for (let hit = apply(regExpExec, contextCasedAll, [text]); hit !== null;
         hit = apply(regExpExec, contextCasedAll, [text])) {
      if (hit.index > done) pieces[count++] = foldPlain(apply(substring, text, [done, hit.index]));
      pieces[count++] = fold(text[hit.index]);
      done = hit.index + 1;
    }
    if (done < text.length) pieces[count++] = foldPlain(apply(substring, text, [done]));
    return apply(arrayJoin, pieces, ['']);
  }

  // The element that `opening` + text + `closing` parses into, empty, when
  // that mark-up is one element of the kinds below around the text as it
  // is (tried with "x"); null otherwise. A copy of it holding a text is then
  // what pasting the mark-up around that text, escaped, makes, unless the
  // text holds what the parser changes (parserChanged).
  const plainTextHolders = {
    font: true, b: true, strong: true, i: true, em: true, u: true, s: true, span: true, mark: true,
    small: true, big: true, sub: true, sup: true,
  };
  const parserChanged = /[\r\0]/;
  function textHolder(doc, opening, closing) {
    const holder = apply(createElement, doc, ['template']);
    holder.innerHTML = opening + 'x' + closing;
    const nodes = holder.content.childNodes;
    if (nodes.length !== 1) return null;
    const element = nodes[0];
    if (element.nodeType !== 1 || element.namespaceURI !== htmlNamespace ||
        plainTextHolders[element.localName] !== true) return null;
    const inside = element.childNodes;
    if (inside.length !== 1 || inside[0].nodeType !== textNodeType || inside[0].data !== 'x') return null;
    const empty = apply(cloneNode, element, [false]);
    return apply(importNode, doc, [empty, false]);
  }

  // A copy of the mark holding `text`: what pasting the mark-up around the
  // text would make, without parsing it again.
  function markedCopy(doc, mark, text) {
    const copy = apply(cloneNode, mark, [false]);
    apply(appendChild, copy, [apply(createTextNode, doc, [text])]);
    return copy;
  }

  // Within one text node, the very steps that deleteContents and insertNode
  // take there: the `length` units at `offset` go, the node splits where they
  // stood, the copy goes between. The node after the copy.
  function markWithin(node, offset, length, copy) {
    apply(deleteData, node, [offset, length]);
    const rest = apply(splitText, node, [offset]);
    apply(insertBefore, node.parentNode, [copy, rest]);
    return rest;
  }

  // The text nodes of `root` outside hidden elements, in document order,
  // walked through the tree's own links: a filter called back for every node
  // (a TreeWalker's) costs more than the walk itself.
  class TextWalk {
    constructor(root) {
      this.root = root;
    }

    // The first text node that is `node`, lies inside it or follows it.
    atOrAfter(node) {
      let at = node;
      for (;;) {
        if (at.nodeType === textNodeType) return at;
        const child = isHidden(at) ? null : at.firstChild;
        if (child) {
          at = child;
          continue;
        }
        while (at && at !== this.root && !at.nextSibling) at = at.parentNode;
        if (!at || at === this.root) return null;
        at = at.nextSibling;
      }
    }

    // The first text node after `node` and everything inside it.
    after(node) {
      let at = node;
      while (at && at !== this.root && !at.nextSibling) at = at.parentNode;
      if (!at || at === this.root) return null;
      return this.atOrAfter(at.nextSibling);
    }

    // The outermost hidden element that holds `node` below the root, or null.
    hiddenHolder(node) {
      let holder = null;
      if (node === this.root) return holder;
      for (let up = node.parentNode; up && up !== this.root; up = up.parentNode) {
        if (isHidden(up)) holder = up;
      }
      return holder;
    }

    // The text position at or after the boundary point (container, offset):
    // [text node, offset], or [null, 0] when no text follows.
    from(container, offset) {
      const holder = this.hiddenHolder(container);
      if (holder) return [this.after(holder), 0];
      if (container.nodeType === textNodeType) {
        if (offset < container.data.length) return [container, offset];
        return [this.after(container), 0];
      }
      const children = container.childNodes;
      if (offset < children.length) return [this.atOrAfter(children[offset]), 0];
      return [container === this.root ? null : this.after(container), 0];
    }
  }

  class TextRange {
    constructor(root) {
      this.root = root;
      this.walk = new TextWalk(root);
      this.range = apply(createRange, root.ownerDocument, []);
      apply(rangeProto.selectNodeContents, this.range, [root]);
    }

    start() { return this.walk.from(this.range.startContainer, this.range.startOffset); }

    // Searches forward from the range's start to the end of the root,
    // ignoring letter case and word bounds; on a match the range covers it.
    findText(text) {
      const needle = foldText(StringCtor(text === undefined || text === null ? '' : text));
      const length = needle.length;
      if (length === 0) return false;
      const first = needle[0];
      // The folded text read so far that a match may still start in: at
      // most the last length - 1 units, from the first unit that could start
      // one. Where its units are: runs of runUnits[r] units from
      // (runNodes[r], runOffsets[r]).
      const keep = length - 1;
      let carry = '';
      const runNodes = [], runOffsets = [], runUnits = [];
      let runCount = 0;
      const carryPoint = (i) => {
        for (let r = 0; r < runCount; r++) {
          if (i < runUnits[r]) return [runNodes[r], runOffsets[r] + i];
          i -= runUnits[r];
        }
        return null;
      };
      let [node, from] = this.start();
      for (; node; node = this.walk.after(node), from = 0) {
        const data = node.data;
        const piece = foldText(from === 0 ? data : apply(substring, data, [from]));
        if (carry.length > 0) {
          // A match that starts in the carry ends in this piece's first
          // length - 1 units, and comes before any match inside the piece.
          const at = apply(indexOf, carry + apply(substring, piece, [0, keep]), [needle]);
          if (at >= 0) {
            const start = carryPoint(at);
            const lastAt = at + length - 1;
            const last = lastAt < carry.length ? carryPoint(lastAt) : [node, from + lastAt - carry.length];
            apply(rangeProto.setStart, this.range, [start[0], start[1]]);
            apply(rangeProto.setEnd, this.range, [last[0], last[1] + 1]);
            return true;
          }
        }
        const at = apply(indexOf, piece, [needle]);
        if (at >= 0) {
          apply(rangeProto.setStart, this.range, [node, from + at]);
          apply(rangeProto.setEnd, this.range, [node, from + at + length]);
          return true;
        }
        if (keep === 0 || piece.length === 0) continue;
        if (piece.length >= keep) {
          const candidate = apply(indexOf, piece, [first, piece.length - keep]);
          if (candidate < 0) {
            carry = '';
            runCount = 0;
            continue;
          }
          carry = apply(substring, piece, [candidate]);
          runNodes[0] = node;
          runOffsets[0] = from + candidate;
          runUnits[0] = piece.length - candidate;
          runCount = 1;
          continue;
        }
        carry += piece;
        runNodes[runCount] = node;
        runOffsets[runCount] = from;
        runUnits[runCount] = piece.length;
        runCount++;
        const candidate = apply(indexOf, carry, [first, carry.length > keep ? carry.length - keep : 0]);
        if (candidate < 0) {
          carry = '';
          runCount = 0;
          continue;
        }
        // Drops the units before the candidate, whole runs first.
        let drop = candidate;
        let dropped = 0;
        while (runUnits[dropped] <= drop) drop -= runUnits[dropped++];
        for (let r = dropped; r < runCount; r++) {
          runNodes[r - dropped] = runNodes[r];
          runOffsets[r - dropped] = runOffsets[r];
          runUnits[r - dropped] = runUnits[r];
        }
        runCount -= dropped;
        runOffsets[0] += drop;
        runUnits[0] -= drop;
        carry = apply(substring, carry, [candidate]);
      }
      return false;
    }

    get text() {
      const range = this.range;
      let result = '';
      let [node, from] = this.start();
      for (; node; node = this.walk.after(node), from = 0) {
        const isEnd = range.endContainer === node;
        if (!isEnd && apply(rangeProto.comparePoint, range, [node, 0]) > 0) break;  // past the end
        const to = isEnd ? range.endOffset : node.data.length;
        if (to > from) result += apply(substring, node.data, [from, to]);
        if (isEnd) break;
      }
      return result;
    }

    // Replaces the range's content with the mark-up (scripts in it stay
    // inert) and collapses the range before what was inserted, so that a
    // caller's moveStart steps into it and the next findText goes on from
    // there.
    pasteHTML(html) {
      const range = this.range;
      const doc = this.root.ownerDocument;
      apply(rangeProto.deleteContents, range, []);
      const holder = apply(createElement, doc, ['template']);
      holder.innerHTML = StringCtor(html === undefined || html === null ? '' : html);
      apply(rangeProto.insertNode, range, [holder.content]);
      apply(rangeProto.collapse, range, [true]);
    }

    // Moves the start forward by `count` characters (unit "character" only;
    // 1 when omitted), no further than the end of the root; the end follows
    // when the start passes it. The number of characters moved.
    moveStart(unit, count) {
      if (apply(toLowerCase, StringCtor(unit), []) !== 'character') return 0;
      const steps = count === undefined || count === null ? 1 : Math.trunc(Number(count));
      if (!(steps > 0)) return 0;
      let remaining = steps;
      let lastNode = null;
      let [node, from] = this.start();
      for (; node; node = this.walk.after(node), from = 0) {
        const available = node.data.length - from;
        if (available <= 0) continue;
        if (remaining < available) {
          apply(rangeProto.setStart, this.range, [node, from + remaining]);
          return steps;
        }
        remaining -= available;
        lastNode = node;
      }
      if (!lastNode) return 0;
      apply(rangeProto.setStart, this.range, [lastNode, lastNode.data.length]);
      return steps - remaining;
    }

    // The page's text from the range's start to the end of the root, read
    // at once: `text` (what findText searches), `folded` (the same folded),
    // and where it lies: runs of nodes[k] from starts[k] on, the first
    // beginning at `offset` in its node. Null when no text follows, or when
    // the root holds text the walk does not see (CDATA sections).
    readRest() {
      const [first, offset] = this.start();
      if (first === null) return null;
      const root = this.root;
      const doc = root.ownerDocument;
      const range = this.range;
      let whole;
      if (range.startContainer === root && range.startOffset === 0) {
        whole = root.textContent;
      } else {
        const rest = apply(createRange, doc, []);
        apply(rangeProto.setStart, rest, [first, 0]);
        apply(rangeProto.setEnd, rest, [root, root.childNodes.length]);
        whole = apply(rangeProto.toString, rest, []);
      }
      // The text of hidden elements is in `whole` but no page text.
      let hiddenTexts = null;
      const holders = apply(querySelectorAll, root, [hiddenSelector]);
      for (let h = 0; h < holders.length; h++) {
        if (hiddenTexts === null) hiddenTexts = new SetCtor();
        const inside = apply(createTreeWalker, doc, [holders[h], showText]);
        for (let t = apply(nextNode, inside, noArguments); t !== null; t = apply(nextNode, inside, noArguments)) {
          apply(setAdd, hiddenTexts, [t]);
        }
      }
      const walker = apply(createTreeWalker, doc, [root, showText]);
      const nodes = [], starts = [];
      const pieces = [];
      let count = 0, pieceCount = 0;
      let at = 0;            // in `whole`
      let visible = 0;       // in the page's text
      let pieceStart = 0;    // in `whole`, of the text since the last hidden one
      let t;
      if (range.startContainer === root && range.startOffset === 0) {
        t = apply(nextNode, walker, noArguments);
      } else {
        walker.currentNode = first;
        t = first;
      }
      for (; t !== null; t = apply(nextNode, walker, noArguments)) {
        const length = t.length;
        if (hiddenTexts !== null && apply(setHas, hiddenTexts, [t])) {
          if (at > pieceStart) pieces[pieceCount++] = apply(substring, whole, [pieceStart, at]);
          at += length;
          pieceStart = at;
          continue;
        }
        nodes[count] = t;
        starts[count++] = visible;
        visible += length;
        at += length;
      }
      if (at !== whole.length) return null;
      let text = whole;
      if (pieceStart > 0 || pieceCount > 0) {
        if (at > pieceStart) pieces[pieceCount++] = apply(substring, whole, [pieceStart, at]);
        text = apply(arrayJoin, pieces, ['']);
      }
      // The range starts at (first, offset); text before `first` is not read.
      let skip = 0;
      while (skip < count && nodes[skip] !== first) skip++;
      if (skip === count) return null;
      return { text, folded: foldText(text), nodes, starts, from: starts[skip] + offset };
    }

    // The loop `while (findText(text)) { pasteHTML(opening + the text read,
    // escaped + closing); moveStart('character', 1); }`, as the host would
    // run it through the other members (the text read travels as the host
    // would read it: well formed). True once no occurrence is left, false when
    // it stopped to keep to the request's time budget (call it again to go
    // on).
    //
    // Where the mark-up is one plain element around the text, the page's
    // text is read once and its occurrences found in it; each is then marked
    // with the steps the loop takes, in order, so the page ends as the loop
    // leaves it. An occurrence that overlaps the one before, or whose text
    // the marking would change, goes back to the loop itself.
    pasteAroundEach(text, opening, closing) {
      const start = dateNow();
      const budget = api.budget();
      const before = StringCtor(opening === undefined || opening === null ? '' : opening);
      const after = StringCtor(closing === undefined || closing === null ? '' : closing);
      const doc = this.root.ownerDocument;
      const mark = textHolder(doc, before, after);
      const needle = foldText(StringCtor(text === undefined || text === null ? '' : text));
      const length = needle.length;
      const page = mark === null || length === 0 ? null : this.readRest();
      if (page === null) return this.pasteInTurn(text, before, after, mark, start, budget);
      const range = this.range;
      // A range that spans the page costs the page time at every change
      // made inside it.
      apply(rangeProto.collapse, range, [true]);
      const { nodes, starts, folded } = page;
      // The node that holds a run's text now, and where in the page's text
      // that node begins: marks split the nodes they stand in.
      let k = -1, node = null, nodeStart = 0;
      let lastAt = -1;
      let point = null;  // where the loop's range collapsed after the last mark
      for (let at = apply(indexOf, folded, [needle, page.from]); at >= 0;
           at = apply(indexOf, folded, [needle, at + 1])) {
        let found = apply(substring, page.text, [at, at + length]);
        if (isWellFormed && !apply(isWellFormed, found, [])) found = null;
        if ((lastAt >= 0 && at < lastAt + length) || found === null || apply(regExpTest, parserChanged, [found])) {
          if (point !== null) this.collapseAfterMark(point);
          return this.pasteInTurn(text, before, after, mark, start, budget);
        }
        while (k + 1 < nodes.length && starts[k + 1] <= at) {
          k++;
          node = nodes[k];
          nodeStart = starts[k];
        }
        const copy = markedCopy(doc, mark, found);
        const offset = at - nodeStart;
        if (offset + length <= node.length) {
          point = [node, offset];
          node = markWithin(node, offset, length, copy);
          nodeStart = at + length;
        } else {
          // Across nodes: the last one keeps what follows the occurrence.
          let last = k;
          while (last + 1 < nodes.length && starts[last + 1] < at + length) last++;
          const end = at + length - starts[last];
          apply(rangeProto.setStart, range, [node, offset]);
          apply(rangeProto.setEnd, range, [nodes[last], end]);
          apply(rangeProto.deleteContents, range, []);
          apply(rangeProto.insertNode, range, [copy]);
          point = [range.startContainer, range.startOffset];
          k = last;
          node = nodes[last];
          nodeStart = starts[last] + end;
        }
        lastAt = at;
        if (dateNow() - start >= budget) {
          this.collapseAfterMark(point);
          return false;
        }
      }
      return true;
    }

    // Leaves the range where the loop leaves it after a mark: collapsed at
    // `point`, then one character on.
    collapseAfterMark(point) {
      apply(rangeProto.setStart, this.range, [point[0], point[1]]);
      apply(rangeProto.collapse, this.range, [true]);
      this.moveStart('character', 1);
    }

    // The loop itself, one occurrence at a time from the range's start.
    pasteInTurn(text, before, after, mark, start, budget) {
      const doc = this.root.ownerDocument;
      while (this.findText(text)) {
        let found = this.text;
        if (isWellFormed && !apply(isWellFormed, found, [])) found = apply(toWellFormed, found, []);
        if (mark !== null && !apply(regExpTest, parserChanged, [found])) {
          const range = this.range;
          const copy = markedCopy(doc, mark, found);
          const node = range.startContainer;
          if (node === range.endContainer && node.nodeType === textNodeType && node.parentNode !== null) {
            // The range ends collapsed at the split, as collapse(true)
            // leaves it.
            const at = range.startOffset;
            markWithin(node, at, range.endOffset - at, copy);
            apply(rangeProto.setStart, range, [node, at]);
            apply(rangeProto.collapse, range, [true]);
          } else {
            apply(rangeProto.deleteContents, range, []);
            apply(rangeProto.insertNode, range, [copy]);
            apply(rangeProto.collapse, range, [true]);
          }
        } else {
          const escaped = apply(replace, found, [/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;')]);
          this.pasteHTML(before + escaped + after);
        }
        this.moveStart('character', 1);
        if (dateNow() - start >= budget) return false;
      }
      return true;
    }

    toString() { return this.text; }
  }

  api.define('createTextRange', {
    applies: (o) => api.kindOf(o) === 'e',
    invoke: (o) => new TextRange(o),
  });

  // What reading the document's body, its createTextRange and the range's
  // pasteAroundEach do, in one call: true once no occurrence is left, the
  // range when it stopped to keep to the time budget (its pasteAroundEach
  // goes on), nothing when the document has no body.
  api.define('pasteAroundEachInBody', {
    applies: (o) => api.kindOf(o) === 'd',
    invoke: (o, args) => {
      const body = o.body;
      if (body === null || body === undefined || api.kindOf(body) !== 'e') return null;
      const range = new TextRange(body);
      return range.pasteAroundEach(args[0], args[1], args[2]) ? true : range;
    },
  });
})
