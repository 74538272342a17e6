// Text ranges over an element's text, as element.createTextRange() gave them:
// findText, text, pasteHTML and moveStart (names match without regard to case
// through the bridge). A range is a live DOM range, so it follows changes of
// the page; its text is the text of the element's text nodes outside script
// and style elements.
(function (api) {
  'use strict';
  const apply = Reflect.apply;
  const StringCtor = String;
  const toLowerCase = String.prototype.toLowerCase;
  const createRange = Document.prototype.createRange;
  const createTreeWalker = Document.prototype.createTreeWalker;
  const createElement = Document.prototype.createElement;
  const rangeProto = Range.prototype;
  const nodeFilterShowText = 4;
  const hidden = { SCRIPT: true, STYLE: true, NOSCRIPT: true, TEMPLATE: true };

  // The text nodes below `root` that are part of its text, in document order.
  function textNodes(root) {
    const doc = root.ownerDocument || root;
    const walker = apply(createTreeWalker, doc, [root, nodeFilterShowText, null]);
    const nodes = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      let shown = true;
      for (let up = node.parentNode; up && up !== root; up = up.parentNode) {
        if (hidden[up.nodeName] === true) { shown = false; break; }
      }
      if (shown) nodes.push(node);
    }
    return nodes;
  }

  // One UTF-16 unit with its letter case folded, length kept.
  function fold(unit) {
    const lower = apply(toLowerCase, unit, []);
    return lower.length === 1 ? lower : unit;
  }

  // The text from the range's start to the end of the root, folded, with the
  // node and offset of each unit.
  function textAfter(range, root) {
    const start = apply(rangeProto.cloneRange, range, []);
    apply(rangeProto.collapse, start, [true]);
    let folded = '';
    const nodes = [];
    const offsets = [];
    const all = textNodes(root);
    for (let i = 0; i < all.length; i++) {
      const node = all[i];
      const data = node.data;
      // Entirely before the start: skip (a point equal to the start is not after it).
      if (apply(rangeProto.comparePoint, start, [node, data.length]) <= 0) continue;
      let from = 0;
      if (start.startContainer === node) from = start.startOffset;
      for (let k = from; k < data.length; k++) {
        folded += fold(data[k]);
        nodes.push(node);
        offsets.push(k);
      }
    }
    return { folded: folded, nodes: nodes, offsets: offsets };
  }

  class TextRange {
    constructor(root) {
      this.root = root;
      this.range = apply(createRange, root.ownerDocument, []);
      apply(rangeProto.selectNodeContents, this.range, [root]);
    }

    // Searches forward from the range's start to the end of the root,
    // ignoring letter case and word bounds; on a match the range covers it.
    findText(text) {
      let wanted = '';
      const needle = StringCtor(text === undefined || text === null ? '' : text);
      if (needle.length === 0) return false;
      for (let i = 0; i < needle.length; i++) wanted += fold(needle[i]);
      const after = textAfter(this.range, this.root);
      const at = after.folded.indexOf(wanted);
      if (at < 0) return false;
      const last = at + wanted.length - 1;
      apply(rangeProto.setStart, this.range, [after.nodes[at], after.offsets[at]]);
      apply(rangeProto.setEnd, this.range, [after.nodes[last], after.offsets[last] + 1]);
      return true;
    }

    get text() {
      let result = '';
      const nodes = textNodes(this.root);
      const range = this.range;
      for (let i = 0; i < nodes.length; i++) {
        const node = nodes[i];
        if (!apply(rangeProto.intersectsNode, range, [node])) continue;
        const from = range.startContainer === node ? range.startOffset : 0;
        const to = range.endContainer === node ? range.endOffset : node.data.length;
        if (to > from) result += node.data.substring(from, to);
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
      const after = textAfter(this.range, this.root);
      const range = this.range;
      if (after.nodes.length === 0) return 0;
      const moved = Math.min(steps, after.nodes.length);
      if (moved < after.nodes.length) {
        apply(rangeProto.setStart, range, [after.nodes[moved], after.offsets[moved]]);
      } else {
        const last = after.nodes.length - 1;
        apply(rangeProto.setStart, range, [after.nodes[last], after.offsets[last] + 1]);
      }
      return moved;
    }

    toString() { return this.text; }
  }

  api.define('createTextRange', {
    applies: (o) => api.kindOf(o) === 'e',
    invoke: (o) => new TextRange(o),
  });
})
