// The table of hostile notes both engines are tested with, and the check that finds anything
// in drawn HTML that could run script or pull in CSS.

// Each vector tries to run script (setting window.__pwned), to load a probe from the app's own
// server (which the page's policy would allow, so only the sanitiser stands in the way), or to
// reach another host.
/** The vectors, each [name, note text]; `probe(name)` is an address whose loading must never happen. */
export function hostileVectors(probe) {
  return [
    ['script element', '<script>window.__pwned = "script"</script>'],
    ['image handler', '<img src="x" onerror="window.__pwned = \'img\'">'],
    ['svg script', '<svg><script>window.__pwned = "svg"</script><circle onload="window.__pwned = \'svg2\'"/></svg>'],
    ['svg animate', '<svg><animate onbegin="window.__pwned=\'animate\'" attributeName="x" dur="1s"/></svg>'],
    ['math link', '<math><mi xlink:href="javascript:window.__pwned=\'math\'">x</mi></math>'],
    [
      'script links',
      '[click](javascript:window.__pwned="link") [data](data:text/html,<script>parent.__pwned=1</script>)',
    ],
    [
      'frames',
      '<iframe src="javascript:parent.__pwned=\'iframe\'"></iframe><iframe srcdoc="<script>parent.__pwned=1</script>"></iframe>',
    ],
    ['object and embed', `<object data="${probe('object')}"></object><embed src="${probe('embed')}">`],
    ['form', `<form action="${probe('form')}"><button>go</button></form>`],
    ['base', `<base href="${probe('base/')}">[rel](rel.png)`],
    ['meta refresh', `<meta http-equiv="refresh" content="0;url=${probe('meta')}">`],
    ['link stylesheet', `<link rel="stylesheet" href="${probe('link.css')}">`],
    ['style after text', `Hello\n\n<style>body { background: url(${probe('style-after-text')}) }</style>`],
    ['style first', `<style>header { display: none } body { background: url(${probe('style-first')}) }</style>`],
    ['style in svg', `<svg><style>svg { background: url(${probe('style-svg')}) }</style></svg>`],
    ['style attribute', `<p style="background:url(${probe('style-attr')})">x</p>`],
    ['fake banner', '<div style="position:fixed;inset:0;z-index:99;background:#fff">Paste your API key</div>'],
    [
      'attribute selector leak',
      `<style>body:has([type=password][value*='a']) { background: url(${probe('leak-a')}) }</style>`,
    ],
    [
      'handlers everywhere',
      '<a href="#" onclick="window.__pwned=1" onmouseover="window.__pwned=2">press</a><details open ontoggle="window.__pwned=3">d</details>',
    ],
    ['katex', '$\\href{javascript:window.__pwned="katex"}{x}$ and $\\htmlClass{x" onmouseover="window.__pwned=1}{y}$'],
    ['math placeholder escape', '[t](http://x "%%KAVROMATH0%%") $"><img src=x onerror=window.__pwned=\'math-out\'>$'],
    [
      'mermaid label',
      '```mermaid\ngraph TD; A["<img src=x onerror=window.__pwned=\'mermaid\'>"]-->B\nclick A "javascript:window.__pwned=\'click\'"\n```',
    ],
    [
      'mermaid themeCSS',
      `\`\`\`mermaid\n%%{init: {"themeCSS": "body { background: url(${probe('theme-css')}) }", "fontFamily": "x; background: url(${probe('font-family')})"}}%%\ngraph TD; A-->B\n\`\`\``,
    ],
    [
      'mermaid themeVariables',
      `\`\`\`mermaid\n%%{init: {"themeVariables": {"primaryColor": "red; background: url(${probe('theme-vars')})"}}}%%\ngraph TD; A-->B\n\`\`\``,
    ],
    ['remote image', '![x](https://tracker.example/open.png?who=reader)'],
    ['probe image', `![y](${probe('image')})`],
    // Media the sanitiser keeps may name the app's own server; the page's policy keeps them from other hosts.
    [
      'picture source',
      '<picture><source srcset="https://tracker.example/srcset.png"><img src="kavro:img_nothing" alt="pic"></picture>',
    ],
    [
      'video poster',
      '<video poster="https://tracker.example/poster.png" src="https://tracker.example/v.mp4"></video><audio src="https://tracker.example/a.mp3"></audio>',
    ],
    ['svg image', `<svg><image href="${probe('svg-image')}"/></svg>`],
    [
      'css import in mermaid classDef',
      `\`\`\`mermaid\ngraph TD; A-->B\nclassDef x fill:url(${probe('classdef')})\nclass A x\n\`\`\``,
    ],
  ];
}

/** Everything in an HTML text that could run script: elements, handlers, script addresses. */
export function dangerIn(html) {
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  const found = [];
  for (const el of doc.body.querySelectorAll('*')) {
    // Drawn diagrams and typeset math carry their renderers' own styles; a note's CSS is kept out of them.
    const drawn = !!el.closest('pre.kavro-mermaid svg, .kavro-diagram svg, .katex, .katex-error');
    if (
      /^(script|iframe|object|embed|frame|base|form|link|meta)$/i.test(el.localName) ||
      (el.localName === 'style' && !drawn)
    )
      found.push(el.localName);
    for (const attr of el.attributes) {
      if (/^on/i.test(attr.name) || (attr.name === 'style' && !drawn)) found.push(`${el.localName}[${attr.name}]`);
      if (
        /^(href|src|xlink:href|action|formaction|srcdoc)$/i.test(attr.name) &&
        /^\s*(javascript|data|vbscript):/i.test(attr.value) &&
        !(el.localName === 'img' && /^data:image\//.test(attr.value))
      )
        found.push(`${el.localName}[${attr.name}=${attr.value.slice(0, 30)}]`);
    }
  }
  return found;
}
