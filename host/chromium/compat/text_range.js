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
  const createTreeWalker = Document.prototype.createTreeWalker;
  const createElement = Document.prototype.createElement;
  const nextNode = TreeWalker.prototype.nextNode;
  const currentNodeSetter = Object.getOwnPropertyDescriptor(TreeWalker.prototype, 'currentNode').set;
  const replace = String.prototype.replace;
  const isWellFormed = String.prototype.isWellFormed;
  const toWellFormed = String.prototype.toWellFormed;
  const dateNow = Date.now;
  const rangeProto = Range.prototype;
  const showElementAndText = 1 | 4;
  const filterAccept = 1, filterReject = 2, filterSkip = 3;
  const textNodeType = 3;
  const hidden = { SCRIPT: true, STYLE: true, NOSCRIPT: true, TEMPLATE: true };

  // One UTF-16 unit with its letter case folded, length kept.
  function fold(unit) {
    const lower = apply(toLowerCase, unit, []);
    return lower.length === 1 ? lower : unit;
  }

  // A text with each unit folded as fold() folds it. A text that lowering
  // leaves as it is has no unit that fold() would change.
  function foldText(text) {
    if (apply(toLowerCase, text, []) === text) return text;
    let folded = '';
    for (let i = 0; i < text.length; i++) folded += fold(text[i]);
    return folded;
  }

  // The text nodes of `root` outside hidden elements, in document order.
  class TextWalk {
    constructor(root) {
      this.root = root;
      const filter = {
        acceptNode: (node) => node.nodeType === textNodeType ? filterAccept
                                                             : (hidden[node.nodeName] === true ? filterReject : filterSkip),
      };
      this.walker = apply(createTreeWalker, root.ownerDocument || root, [root, showElementAndText, filter]);
    }

    // The first text node that is `node`, lies inside it or follows it.
    atOrAfter(node) {
      if (node.nodeType === textNodeType) return node;
      if (hidden[node.nodeName] === true) return this.after(node);
      apply(currentNodeSetter, this.walker, [node]);
      return apply(nextNode, this.walker, []);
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
        if (hidden[up.nodeName] === true) holder = up;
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
      if (needle.length === 0) return false;
      // The folded text read so far that a match may still start in, with
      // the node and offset of each of its units.
      let carry = '';
      let carryNodes = [], carryOffsets = [];
      let [node, from] = this.start();
      for (; node; node = this.walk.after(node), from = 0) {
        const data = node.data;
        const piece = foldText(from === 0 ? data : apply(substring, data, [from]));
        const haystack = carry + piece;
        const at = apply(indexOf, haystack, [needle]);
        const pointAt = (i) => i < carry.length ? [carryNodes[i], carryOffsets[i]] : [node, from + i - carry.length];
        if (at >= 0) {
          const first = pointAt(at);
          const last = pointAt(at + needle.length - 1);
          apply(rangeProto.setStart, this.range, [first[0], first[1]]);
          apply(rangeProto.setEnd, this.range, [last[0], last[1] + 1]);
          return true;
        }
        const keep = Math.min(needle.length - 1, haystack.length);
        const nodes = [], offsets = [];
        for (let i = haystack.length - keep; i < haystack.length; i++) {
          const point = pointAt(i);
          nodes.push(point[0]);
          offsets.push(point[1]);
        }
        carry = apply(substring, haystack, [haystack.length - keep]);
        carryNodes = nodes;
        carryOffsets = offsets;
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

    // The loop `while (findText(text)) { pasteHTML(opening + the text read,
    // escaped + closing); moveStart('character', 1); }`, as the host would
    // run it through the other members (the text read travels as the host
    // would read it: well formed). True once no occurrence is left, false when
    // it stopped to keep to the request's time budget (call it again to go
    // on).
    pasteAroundEach(text, opening, closing) {
      const start = dateNow();
      const budget = api.budget();
      const before = StringCtor(opening === undefined || opening === null ? '' : opening);
      const after = StringCtor(closing === undefined || closing === null ? '' : closing);
      while (this.findText(text)) {
        let found = this.text;
        if (isWellFormed && !apply(isWellFormed, found, [])) found = apply(toWellFormed, found, []);
        const escaped = apply(replace, found, [/[&<>]/g, (c) => (c === '&' ? '&amp;' : c === '<' ? '&lt;' : '&gt;')]);
        this.pasteHTML(before + escaped + after);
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
})
