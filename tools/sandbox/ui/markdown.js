'use strict';
// Markdown to DOM nodes. Every text goes in through text nodes, so HTML in the source is shown
// as the characters it is and never becomes markup; links keep only http, https and mailto
// addresses.
(function () {
  const inlinePattern = /(`[^`]+`)|(\*\*[^*]+\*\*|__[^_]+__)|(\*[^*\s][^*]*\*|_[^_\s][^_]*_)|(\[[^\]]*\]\([^)\s]*\))/;

  function safeHref(href) {
    try {
      const url = new URL(href, 'https://invalid.example/');
      if (url.origin === 'https://invalid.example') return null;
      return ['http:', 'https:', 'mailto:'].includes(url.protocol) ? url.href : null;
    } catch (_) {
      return null;
    }
  }

  function inline(text, into) {
    while (text.length > 0) {
      const found = inlinePattern.exec(text);
      if (!found) {
        into.append(document.createTextNode(text));
        return;
      }
      if (found.index > 0) into.append(document.createTextNode(text.slice(0, found.index)));
      const token = found[0];
      if (found[1]) {
        const code = document.createElement('code');
        code.textContent = token.slice(1, -1);
        into.append(code);
      } else if (found[2]) {
        const strong = document.createElement('strong');
        inline(token.slice(2, -2), strong);
        into.append(strong);
      } else if (found[3]) {
        const em = document.createElement('em');
        inline(token.slice(1, -1), em);
        into.append(em);
      } else {
        const close = token.indexOf('](');
        const label = token.slice(1, close);
        const href = safeHref(token.slice(close + 2, -1));
        if (href) {
          const a = document.createElement('a');
          a.href = href;
          a.rel = 'noopener noreferrer';
          a.target = '_blank';
          inline(label, a);
          into.append(a);
        } else {
          into.append(document.createTextNode(label));
        }
      }
      text = text.slice(found.index + token.length);
    }
  }

  function render(source) {
    const root = document.createElement('div');
    root.className = 'markdown';
    const lines = String(source).replace(/\r\n?/g, '\n').split('\n');
    let paragraph = null;
    let list = null;
    const endBlocks = () => {
      paragraph = null;
      list = null;
    };
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      if (/^```/.test(line)) {
        endBlocks();
        const pre = document.createElement('pre');
        const body = [];
        for (i++; i < lines.length && !/^```/.test(lines[i]); i++) body.push(lines[i]);
        pre.textContent = body.join('\n');
        root.append(pre);
        continue;
      }
      if (line.trim() === '') {
        endBlocks();
        continue;
      }
      const heading = /^(#{1,6})\s+(.*)$/.exec(line);
      if (heading) {
        endBlocks();
        const h = document.createElement('h' + heading[1].length);
        inline(heading[2], h);
        root.append(h);
        continue;
      }
      const item = /^\s*(?:([-*+])|(\d+)[.)])\s+(.*)$/.exec(line);
      if (item) {
        paragraph = null;
        const tag = item[1] ? 'ul' : 'ol';
        if (!list || list.tagName.toLowerCase() !== tag) {
          list = document.createElement(tag);
          root.append(list);
        }
        const li = document.createElement('li');
        inline(item[3], li);
        list.append(li);
        continue;
      }
      list = null;
      if (!paragraph) {
        paragraph = document.createElement('p');
        root.append(paragraph);
      } else {
        paragraph.append(document.createTextNode(' '));
      }
      inline(line.trim(), paragraph);
    }
    return root;
  }

  window.renderMarkdown = render;
})();
