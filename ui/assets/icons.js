/* Valdora icon set.
 *
 * The product's own coloured vector symbols, drawn on a 24 x 24 grid in the
 * launcher palette. Loading this script:
 *   - puts a hidden sprite (id "gi-sprite") first in <body>, holding the
 *     gradients and each symbol the page draws, added when first asked for;
 *   - sets --gi-lock, --gi-paw, --gi-snow and --gi-person on <html> as
 *     url("data:...") pictures for style sheets;
 *   - swaps emoji characters in the page for symbols, now and in whatever
 *     the page draws later (a mutation observer on <body>).
 * It offers three globals: gi(name, cls), giData(name) and giSwap(node).
 * The page works without it, only without symbols.
 */
(function () {
  'use strict';

  var SVG_NS = 'http://www.w3.org/2000/svg';

  // ---- Gradients ---------------------------------------------------------
  // [letter, stops, horizontal]; ids are "gi" + letter.
  var GRADIENTS = [
    ['O', [[0, '#ffc35c'], [.55, '#ff7a3d'], [1, '#ff4f8f']]],
    ['P', [[0, '#ffa8d6'], [.5, '#ff4fa3'], [1, '#c8287f']]],
    ['V', [[0, '#cdb0ff'], [.5, '#8b5cff'], [1, '#5b33d6']]],
    ['C', [[0, '#bdf7ff'], [.5, '#3dd6ff'], [1, '#2a86ff']]],
    ['G', [[0, '#fff4b8'], [.45, '#ffd23d'], [1, '#f0960a']]],
    ['N', [[0, '#c9ffe3'], [.5, '#4fe0a0'], [1, '#1fa86e']]],
    ['R', [[0, '#ffb3c0'], [.5, '#ff5d73'], [1, '#d42a52']]],
    ['S', [[0, '#ffffff'], [.55, '#dfe4f2'], [1, '#a3aecb']]],
    ['B', [[0, '#ffe1c4'], [.5, '#e39d60'], [1, '#a8592a']]],
    ['K', [[0, '#7b64c0'], [.55, '#3a2474'], [1, '#1d0f44']]],
    ['F', [[0, '#fff27a'], [.45, '#ffab2e'], [1, '#ff4d2e']]],
    ['E', [[0, '#f3cf9a'], [.5, '#c58745'], [1, '#7d4c22']]],
    ['W', [[0, '#ffffff'], [1, '#ffe7c7']]],
    ['L', [[0, '#3dd6ff'], [.55, '#a470ff'], [1, '#ff4fa3']]],
    ['H', [[0, '#ffe6d2'], [1, '#f2a679']]],
    ['I', [[0, '#ff8a3d'], [.5, '#ff4fa3'], [1, '#3dd6ff']], true],
    ['M', [[0, '#3dd6ff'], [.4, '#a470ff'], [.72, '#ff4fa3'], [1, '#ffb020']], true]
  ];

  var DEFS = GRADIENTS.map(function (g) {
    var end = g[2] ? 'x2="1" y2="0"' : 'x2="0" y2="1"';
    return '<linearGradient id="gi' + g[0] + '" x1="0" y1="0" ' + end + '>' +
      g[1].map(function (s) { return '<stop offset="' + s[0] + '" stop-color="' + s[1] + '"/>'; }).join('') +
      '</linearGradient>';
  }).join('');

  var OUTLINE_OPEN = '<g stroke="#2a1458" stroke-opacity=".5" stroke-width="1.15" stroke-linejoin="round" stroke-linecap="round">';

  // Gradient fills by letter.
  var O = 'url(#giO)', Pk = 'url(#giP)', V = 'url(#giV)', Cy = 'url(#giC)', G = 'url(#giG)',
    N = 'url(#giN)', Rd = 'url(#giR)', S = 'url(#giS)', B = 'url(#giB)', K = 'url(#giK)',
    F = 'url(#giF)', Wd = 'url(#giE)', W = 'url(#giW)', Lq = 'url(#giL)', H = 'url(#giH)',
    I = 'url(#giI)', M = 'url(#giM)';
  var INK = '#2a1458';

  // ---- Drawing pieces ----------------------------------------------------
  function path(d, fill, extra) { return '<path d="' + d + '" fill="' + (fill || 'none') + '"' + (extra || '') + '/>'; }
  function circle(cx, cy, r, fill, extra) {
    return '<circle cx="' + cx + '" cy="' + cy + '" r="' + r + '" fill="' + fill + '"' + (extra || '') + '/>';
  }
  function ellipse(cx, cy, rx, ry, fill, extra) {
    return '<ellipse cx="' + cx + '" cy="' + cy + '" rx="' + rx + '" ry="' + ry + '" fill="' + fill + '"' + (extra || '') + '/>';
  }
  function rect(x, y, w, h, r, fill, extra) {
    return '<rect x="' + x + '" y="' + y + '" width="' + w + '" height="' + h + '" rx="' + r + '" fill="' + fill + '"' + (extra || '') + '/>';
  }
  // White highlight stroke.
  function hl(d, width, opacity) {
    return path(d, 'none', ' stroke="#fff" stroke-opacity="' + (opacity == null ? .75 : opacity) +
      '" stroke-width="' + (width || 1.3) + '"');
  }
  // Coloured stroke without fill.
  function line(d, colour, width, opacity) {
    return path(d, 'none', ' stroke="' + colour + '" stroke-width="' + (width || 2) +
      '" stroke-opacity="' + (opacity == null ? 1 : opacity) + '"');
  }
  // Coloured stroke with the soft outline drawn under it.
  function bar(d, colour, width) {
    var w = width || 2;
    return line(d, INK, +(w + 1.3).toFixed(2), .5) + line(d, colour, w);
  }
  function dot(cx, cy, r, fill) { return circle(cx, cy, r, fill, ' stroke="none"'); }
  // A number (or short word) in the display face.
  function num(text, x, y, fill) {
    return '<text x="' + x + '" y="' + y + '" text-anchor="middle" font-family="Fredoka" font-weight="700" ' +
      'font-size="7.5" fill="' + (fill || INK) + '" stroke="none">' + text + '</text>';
  }

  // Scales a path template written in absolute M/L/C/Q/Z commands around
  // (0,0) to centre (cx, cy) and size s.
  function place(template, cx, cy, s) {
    var i = 0;
    return template.replace(/-?\d*\.?\d+/g, function (n) {
      var v = (i++ % 2 === 0 ? cx : cy) + parseFloat(n) * s;
      return String(Math.round(v * 100) / 100);
    });
  }
  var HEART = 'M0 .9C-.2 .75 -1 .25 -1 -.3C-1 -.7 -.7 -.95 -.45 -.95C-.2 -.95 -.05 -.8 0 -.62' +
    'C.05 -.8 .2 -.95 .45 -.95C.7 -.95 1 -.7 1 -.3C1 .25 .2 .75 0 .9Z';
  var DROP = 'M0 -1C.3 -.55 .7 -.15 .7 .3C.7 .72 .38 1 0 1C-.38 1 -.7 .72 -.7 .3C-.7 -.15 -.3 -.55 0 -1Z';
  var SHIELD = 'M0 -1C.35 -.8 .65 -.72 .9 -.72C.9 .15 .6 .7 0 1C-.6 .7 -.9 .15 -.9 -.72C-.65 -.72 -.35 -.8 0 -1Z';
  function heart(cx, cy, s) { return place(HEART, cx, cy, s); }
  function drop(cx, cy, s) { return place(DROP, cx, cy, s); }
  function shield(cx, cy, s) { return place(SHIELD, cx, cy, s); }
  function star(cx, cy, outer, inner) {
    var d = '';
    for (var k = 0; k < 10; k++) {
      var r = k % 2 ? inner : outer, a = Math.PI * (k / 5 - .5);
      d += (k ? 'L' : 'M') + (Math.round((cx + r * Math.cos(a)) * 100) / 100) + ' ' +
        (Math.round((cy + r * Math.sin(a)) * 100) / 100);
    }
    return d + 'Z';
  }
  // Four-pointed twinkle.
  function twinkle(cx, cy, r) {
    return 'M' + cx + ' ' + (cy - r) + 'Q' + cx + ' ' + cy + ' ' + (cx + r) + ' ' + cy + 'Q' + cx + ' ' + cy + ' ' +
      cx + ' ' + (cy + r) + 'Q' + cx + ' ' + cy + ' ' + (cx - r) + ' ' + cy + 'Q' + cx + ' ' + cy + ' ' + cx + ' ' + (cy - r) + 'Z';
  }
  // Infinity sign across (cx, cy), w wide.
  function infinity(cx, cy, w, width) {
    var d = place('M0 0C-.25 -.32 -.45 -.5 -.7 -.5C-.98 -.5 -1.2 -.28 -1.2 0C-1.2 .28 -.98 .5 -.7 .5' +
      'C-.45 .5 -.25 .32 0 0C.25 -.32 .45 -.5 .7 -.5C.98 -.5 1.2 -.28 1.2 0C1.2 .28 .98 .5 .7 .5C.45 .5 .25 .32 0 0Z',
    cx, cy, w / 2.4);
    return bar(d, I, width || 2);
  }
  // Medal: pink and cyan ribbons above a disc with a white ring and a mark.
  function medal(disc, mark) {
    return path('M6.5 2h4.2l2.6 7.4H9.1z', Pk) + path('M17.5 2h-4.2l-2.6 7.4h4.2z', Cy) +
      circle(12, 15.3, 6.4, disc) +
      circle(12, 15.3, 4.5, 'none', ' stroke="#fff" stroke-opacity=".75" stroke-width="1"') + mark;
  }
  // Stick figure: pink head, violet limbs. `limbs` is one path.
  function stick(head, limbs, extra) {
    return bar(limbs, '#8b5cff', 2.6) + circle(head[0], head[1], 2.9, Pk) + hl('M' + (head[0] - 1.5) + ' ' + (head[1] - .6) +
      'a1.7 1.7 0 0 1 1.2 -1.3', 1, .7) + (extra || '');
  }
  // Person: round head over a rounded body; w is half the body width,
  // tall the body's bottom below `top` in units of w.
  function person(cx, top, w, body, head, tall) {
    var r = w * .62, yb = top + w * (tall || 3.45), yt = top + r * 2 + w * .3;
    return path('M' + (cx - w) + ' ' + yb + 'V' + (yt + w) + 'a' + w + ' ' + w + ' 0 0 1 ' + (2 * w) + ' 0V' + yb + 'z', body) +
      circle(cx, top + r, r, head || H);
  }

  // ---- Symbols -----------------------------------------------------------
  var SYMBOLS = {};

  SYMBOLS.dna = bar('M7 2.5c0 5 10 4.5 10 9.5s-10 4.5-10 9.5', Cy, 2.4) +
    line('M8.6 5.3h6.8M10 9h4M10 15h4M8.6 18.7h6.8', '#cdb0ff', 1.6) +
    bar('M17 2.5c0 5-10 4.5-10 9.5s10 4.5 10 9.5', Pk, 2.4);

  SYMBOLS.fist = path('M4.5 21C3.3 16.5 4.6 12 7.6 9.4L9.4 4.6c.6-1.6 3.6-1.8 4.3-.2l.5 2.2c-1.5.7-2.2 2-1.8 3.4' +
    'C15.3 8.9 19.7 10 20.6 14c.8 4-2.3 7-7.6 7z', H) +
    path('M12.4 10c-.3 1.4.3 2.8 1.8 3.5', 'none') + hl('M15 11.2c1.8-.2 3.5.6 4.1 2.2', 1.2) +
    line('M5.4 20.2l-.1-.4', '#fff', 1, .4);

  SYMBOLS.power = line('M2.8 8.5l2 1M2.5 13h2.2M2.8 17.5l2-1', '#ffab2e', 1.8) +
    rect(6, 5.5, 15, 14, 5, H) +
    path('M10 5.8v5M14 5.6v5.2M17.6 6v4.8', 'none', ' stroke-opacity=".35"') +
    path('M6.5 13.5c3-.6 6.2-.4 8.6 1.3', 'none') +
    hl('M9 8h.1M12.5 7.8h.1M16 8h.1', 1.6, .8);

  SYMBOLS.crown = path('M3 8l4.6 4.2L12 4.5l4.4 7.7L21 8l-1.8 10.5H4.8z', G) +
    rect(4.6, 17, 14.8, 3.6, 1.4, 'url(#giB)') +
    dot(3, 7.6, 1.4, '#ff4fa3') + dot(21, 7.6, 1.4, '#ff4fa3') + dot(12, 4.2, 1.5, '#3dd6ff') +
    dot(12, 13.6, 1.5, '#ff4fa3') + dot(8, 14.6, 1.1, '#3dd6ff') + dot(16, 14.6, 1.1, '#3dd6ff') +
    hl('M7.4 16.3h2.2');

  SYMBOLS.coin = circle(12, 12, 9.5, G) +
    circle(12, 12, 6.6, 'none', ' stroke="#f0960a" stroke-opacity=".8" stroke-width="1.3"') +
    path(star(12, 12.3, 4, 1.8), '#fff4b8', ' stroke="#c9770a" stroke-opacity=".6" stroke-width="1"') +
    hl('M6 8.6a7 7 0 0 1 3.4-3.5');

  SYMBOLS.egg = path('M12 2.5c4.2 0 7.5 6.2 7.5 11.3 0 4.3-3.3 7.7-7.5 7.7s-7.5-3.4-7.5-7.7C4.5 8.7 7.8 2.5 12 2.5z', W) +
    dot(9.2, 12, 1.6, '#ff8fc7') + dot(14.6, 9, 1.2, '#a470ff') + dot(14.2, 16.4, 1.9, '#3dd6ff') + dot(9.6, 17.6, 1, '#a470ff') +
    hl('M7.4 10.2c.4-2 1.4-3.8 2.6-4.9');

  SYMBOLS.target = circle(12, 12, 9.6, Rd) + circle(12, 12, 6.7, W) + circle(12, 12, 3.8, Rd) + dot(12, 12, 1.3, '#fff') +
    bar('M12.4 11.6L20 4', '#7d4c22', 1.5) + path('M19 2.8l.6 1.6 1.6.6-2 2-1.6-.6-.6-1.6z', V);

  SYMBOLS.star = path(star(12, 12.6, 10.2, 4.5), G) + hl('M8.7 9.7l2.4-.4 1-2.2');

  SYMBOLS.sparkles = path(twinkle(10, 13, 8), G) + path(twinkle(18.5, 5.5, 3.6), '#ff8fc7') + path(twinkle(19, 18, 2.6), '#7ee6ff') +
    dot(10, 13, 1.1, '#fff');

  SYMBOLS.compass = circle(12, 12, 10, G) + circle(12, 12, 7.6, K) +
    line('M12 5.6v1.3M12 17.1v1.3M5.6 12h1.3M17.1 12h1.3', '#cdb0ff', 1.2) +
    path('M12 12l4.6-4.6-2 6.6z', '#ff5d73') + path('M12 12l-4.6 4.6 2-6.6z', '#fff') +
    dot(12, 12, 1.2, '#ffd23d') + hl('M5.4 8.8a7.6 7.6 0 0 1 3.4-3.6', 1.1);

  SYMBOLS.people = person(15.8, 3.5, 4.4, V) + person(8.2, 6, 4.6, Pk) + hl('M5.6 16.5a3 3 0 0 1 1.8-2.4', 1.1);

  SYMBOLS.family = person(7, 2.8, 4, V) + person(17, 2.8, 4, Pk) + person(12, 10, 3, Cy) + hl('M9.9 19.2a2 2 0 0 1 1.1-1.6', 1);

  SYMBOLS.galaxy = circle(12, 12, 10, K) +
    bar('M12 12c1.8-1.5 4.4-.5 4.4 1.8 0 3.5-4.8 4.9-7.8 3.2C4.8 14.9 5.3 9 9.4 6.9', Lq, 1.9) +
    line('M12 12c-1.8 1.5-4.4.5-4.4-1.8 0-3.5 4.8-4.9 7.8-3.2 3.8 2.1 3.3 8-.8 10.1', '#ffa8d6', 1.5) +
    dot(12, 12, 1.6, '#fff') + dot(6, 6.5, .7, '#fff') + dot(18.5, 17, .8, '#fff') + dot(17.5, 6, .6, '#bdf7ff');

  SYMBOLS.fire = path('M12 2c1 3.5 5.6 6 5.6 11.6A5.6 5.6 0 0 1 12 21.8a5.8 5.8 0 0 1-6-6c0-3 1.6-4.6 2.6-6.4.5 2 1.4 2.8 2.2 3' +
    'C10.5 9 11 5.5 12 2z', F) +
    path('M12.2 12.3c1.6 1.8 3 3.1 3 5.2a3.1 3.1 0 0 1-6.2 0c0-1.5.9-2.4 1.5-3.3.3.8.7 1.2 1.1 1.3-.1-1.2.2-2.3.6-3.2z',
      '#fff27a', ' stroke="none"');

  SYMBOLS.flask = path('M8.6 3.5l5.9 3.4-6 10.4a3.4 3.4 0 0 1-5.9-3.4z', '#e7f8ff', ' fill-opacity=".55"') +
    path('M5.5 10.7l5.9 3.4-2.9 3.2a3.4 3.4 0 0 1-5.9-3.4z', Lq, ' stroke="none"') +
    path('M8.6 3.5l5.9 3.4-6 10.4a3.4 3.4 0 0 1-5.9-3.4z', 'none') +
    rect(7.8, 1.8, 7.8, 2.4, 1.1, S, ' transform="rotate(30 11.7 3)"') +
    dot(17.5, 9, 1.3, '#a470ff') + dot(19.6, 5.4, .9, '#3dd6ff') + dot(15.8, 13.6, 1, '#ff4fa3') + hl('M4.4 13.5l3.4-5.9', 1);

  SYMBOLS.alembic = path('M10 3h4v5.2a7 7 0 1 1-4 0z', '#e7f8ff', ' fill-opacity=".55"') +
    path('M5.2 14.5h13.6a7 7 0 0 1-13.6 0z', Lq, ' stroke="none"') +
    path('M10 3h4v5.2a7 7 0 1 1-4 0z', 'none') + rect(9, 2, 6, 2.2, 1, S) +
    bar('M14 6.5l6-2.5', '#dfe4f2', 1.4) + dot(10, 17, 1, '#fff') + dot(13.5, 18.8, .8, '#fff') + hl('M7.6 11.4a5 5 0 0 1 2-2', 1);

  SYMBOLS.lock = bar('M7.5 11V7.8a4.5 4.5 0 0 1 9 0V11', '#dfe4f2', 2.5) +
    rect(4, 10, 16, 12, 3.5, G) + path('M12 13.6a1.8 1.8 0 0 1 1 3.3v1.6h-2v-1.6a1.8 1.8 0 0 1 1-3.3z', '#7a3e06', ' stroke="none"') +
    hl('M6.5 12.8h3');

  SYMBOLS.heart = path(heart(12, 12.6, 10), Rd) + hl('M6.6 8.2c.6-1.2 1.8-1.6 2.8-1.2');

  SYMBOLS['heart-green'] = path(heart(12, 12.6, 10), N) + hl('M6.6 8.2c.6-1.2 1.8-1.6 2.8-1.2');

  SYMBOLS.shield = path(shield(12, 12, 10), V) + path(shield(12, 12, 7), 'none', ' stroke="#cdb0ff" stroke-opacity=".8" stroke-width="1"') +
    path(star(12, 11.2, 4.3, 1.9), G) + hl('M6.4 6.4c1.6 0 3.4-.6 5-1.6', 1.1);

  SYMBOLS.chart = rect(2.5, 3, 19, 18, 4, '#fff', ' fill-opacity=".12"') +
    rect(5, 13, 3.6, 6, 1.2, Cy) + rect(10.2, 9.5, 3.6, 9.5, 1.2, V) + rect(15.4, 6, 3.6, 13, 1.2, Pk) +
    bar('M4.5 11l4.5-4 3.5 2.5L19.5 4', '#ffd23d', 1.5);

  SYMBOLS.paw = ellipse(12, 16, 5.4, 4.6, Pk) + ellipse(4.8, 10.6, 2.2, 2.8, Pk, ' transform="rotate(-20 4.8 10.6)"') +
    ellipse(9.2, 6, 2.3, 3, Pk, ' transform="rotate(-8 9.2 6)"') + ellipse(14.8, 6, 2.3, 3, Pk, ' transform="rotate(8 14.8 6)"') +
    ellipse(19.2, 10.6, 2.2, 2.8, Pk, ' transform="rotate(20 19.2 10.6)"') + hl('M8.8 15.2c.6-1.4 1.8-2.2 3.2-2.3', 1.1);

  SYMBOLS.pack = path('M12 3l8.5 4.2L12 11.4 3.5 7.2z', '#f3cf9a') + path('M3.5 7.2L12 11.4V21l-8.5-4.2z', Wd) +
    path('M20.5 7.2L12 11.4V21l8.5-4.2z', '#a8692f') +
    path('M7.6 5.1l8.6 4.3v3l-2 1v-3z', '#ffd23d', ' stroke-width="1"') + hl('M5 9.2l5.5 2.7', 1);

  SYMBOLS.hourglass = path('M7 4.5h10c0 4-3.3 5.6-3.3 7.5s3.3 3.5 3.3 7.5H7c0-4 3.3-5.6 3.3-7.5S7 8.5 7 4.5z', '#dff6ff', ' fill-opacity=".45"') +
    path('M8.6 7.2h6.8c-.8 2.2-3.4 3-3.4 4.6 0-1.6-2.6-2.4-3.4-4.6z', G, ' stroke="none"') +
    path('M12 14.5c-.1 1.8-3.6 2.4-3.8 4.5h7.6c-.2-2.1-3.7-2.7-3.8-4.5z', G, ' stroke="none"') +
    path('M7 4.5h10c0 4-3.3 5.6-3.3 7.5s3.3 3.5 3.3 7.5H7c0-4 3.3-5.6 3.3-7.5S7 8.5 7 4.5z', 'none') +
    rect(5, 2.2, 14, 2.8, 1.3, Wd) + rect(5, 19, 14, 2.8, 1.3, Wd);

  SYMBOLS.clock = circle(12, 12, 10, V) + circle(12, 12, 7.6, W) +
    line('M12 5.8v1M12 17.2v1M5.8 12h1M17.2 12h1', '#8b5cff', 1.4) +
    bar('M12 12V8M12 12l3 1.8', INK, 1.5) + dot(12, 12, 1.2, '#ff4fa3') + hl('M5 8.4a7.8 7.8 0 0 1 3.4-3.5', 1.1);

  SYMBOLS.calendar = rect(3, 4.5, 18, 17, 4, W) + path('M3 10V8.5a4 4 0 0 1 4-4h10a4 4 0 0 1 4 4V10z', Rd) +
    bar('M8 3v3M16 3v3', '#dfe4f2', 1.6) + num('17', 12, 18.6, '#5b33d6');

  SYMBOLS.bubble = path('M12 3.5c5.2 0 9 3.2 9 7.3s-3.8 7.3-9 7.3c-1 0-2-.1-2.9-.4L4.5 20.5l1.2-4.2C4 15 3 13 3 10.8 3 6.7 6.8 3.5 12 3.5z', W) +
    dot(8, 10.9, 1.3, '#8b5cff') + dot(12, 10.9, 1.3, '#ff4fa3') + dot(16, 10.9, 1.3, '#3dd6ff');

  SYMBOLS.dash = path('M10.5 8.2a3.4 3.4 0 0 1 6.4-1A3.3 3.3 0 1 1 18 13.6H8.4a2.7 2.7 0 0 1 2.1-5.4z', S) +
    path('M14 15.6a2.6 2.6 0 0 1 4.8.8 2.3 2.3 0 1 1 .4 4.6H12.4a2.1 2.1 0 0 1 1.6-5.4z', S) +
    bar('M2.5 10.8h4M4 16.8h6M2.5 13.8h3', '#7ee6ff', 1.5);

  SYMBOLS.card = rect(3.2, 4.5, 11, 15.5, 2.6, V, ' transform="rotate(-14 8.7 12.2)"') +
    rect(9, 3, 11.5, 17, 2.8, W, ' transform="rotate(8 14.7 11.5)"') +
    path(star(14.8, 11.7, 4.1, 1.8), Pk, ' transform="rotate(8 14.8 11.7)"') +
    dot(11.8, 5.8, .9, '#ff4fa3') + dot(17.4, 18, .9, '#ff4fa3');

  SYMBOLS.bulb = path('M12 2.5a6.8 6.8 0 0 1 4 12.3c-.6.5-1 1.3-1 2.1v.6H9v-.6c0-.8-.4-1.6-1-2.1a6.8 6.8 0 0 1 4-12.3z', G) +
    rect(8.8, 17, 6.4, 4.6, 1.6, S) + line('M9.2 19.3h5.6', '#a3aecb', 1, .9) +
    line('M12 17.2v-4.6l-1.6-1.6M12 12.6l1.6-1.6', '#f0960a', 1.2) + hl('M8.3 6.8a4.6 4.6 0 0 1 2.6-2.3');

  SYMBOLS.perfect = bar('M3.6 6.6l2-1.6v9.6', '#ff5d73', 2.3) +
    bar('M11.2 5.1c1.9 0 2.7 2.2 2.7 4.8s-.8 4.8-2.7 4.8-2.7-2.2-2.7-4.8.8-4.8 2.7-4.8z', '#ff5d73', 2.3) +
    bar('M18.4 5.1c1.9 0 2.7 2.2 2.7 4.8s-.8 4.8-2.7 4.8-2.7-2.2-2.7-4.8.8-4.8 2.7-4.8z', '#ff5d73', 2.3) +
    bar('M3.5 18.2c5.7-1 11.3-1.1 17-.4M5 21.2c4.6-.7 9.3-.8 14-.3', '#ff5d73', 1.7);

  SYMBOLS.tree = rect(10.3, 14, 3.4, 8, 1.3, Wd) +
    path('M12 2.2a5 5 0 0 1 4.8 3.7 4.6 4.6 0 0 1 1.7 8.2 4 4 0 0 1-4.6 2.3 4.1 4.1 0 0 1-4.3.4 4.4 4.4 0 0 1-4.5-2.7' +
      'A4.5 4.5 0 0 1 7 6.2a5 5 0 0 1 5-4z', N) +
    dot(9, 9, 1, '#c9ffe3') + dot(14.6, 11.8, .9, '#c9ffe3') + hl('M8.6 5.6a3.6 3.6 0 0 1 2.8-1.6');

  SYMBOLS.mountain = path('M1.8 20.5L9 8.4l3.6 5.2 2.8-4.1 6.8 11z', V) +
    path('M9 8.4l-2.6 4.4 1.3.9 1.3-1.4 1.4 1.1 1.7-.2z', '#fff', ' stroke="none"') +
    path('M15.4 9.5l-1.7 2.6 1.2.7 1.3-1 .9.4z', '#fff', ' stroke="none"') +
    path('M1.8 20.5L9 8.4l3.6 5.2 2.8-4.1 6.8 11z', 'none');

  SYMBOLS.trophy = bar('M6.4 5.6H3.6c0 3.6 1.6 5.6 4 6M17.6 5.6h2.8c0 3.6-1.6 5.6-4 6', '#f0960a', 1.6) +
    path('M6 3h12v5.5a6 6 0 0 1-12 0z', G) + rect(10.4, 14, 3.2, 3.4, .6, '#f0960a') +
    rect(6.5, 17.3, 11, 4.2, 1.4, Wd) + path(star(12, 8.2, 2.8, 1.2), '#fff4b8', ' stroke-width=".9"') + hl('M8.3 5v3.4', 1.2);

  SYMBOLS.dizzy = bar('M3 17.6C6 21 13.5 19 15 13.6', '#ffa8d6', 1.6) +
    path(star(16.4, 8.6, 6.6, 2.9), G) + dot(5.5, 6.5, 1, '#3dd6ff') + path(twinkle(8, 12, 2.2), '#fff', ' stroke="none"');

  SYMBOLS.medal = medal(G, path(star(12, 15.6, 3.3, 1.4), '#fff4b8', ' stroke-width=".9"'));
  SYMBOLS['medal-1'] = medal(G, num('1', 12, 18, '#9a5a00'));
  SYMBOLS['medal-2'] = medal(S, num('2', 12, 18, '#4c5675'));
  SYMBOLS['medal-3'] = medal(B, num('3', 12, 18, '#5e2c10'));

  SYMBOLS.book = path('M12 6.5c-2.7-1.8-6-2.3-9.5-1.8v13.6c3.5-.4 6.8.1 9.5 1.9 2.7-1.8 6-2.3 9.5-1.9V4.7c-3.5-.5-6.8 0-9.5 1.8z', V) +
    path('M12 7.6c-2.4-1.6-5.1-2-7.9-1.7v11.2c2.8-.2 5.5.3 7.9 1.7 2.4-1.4 5.1-1.9 7.9-1.7V5.9c-2.8-.3-5.5.1-7.9 1.7z', W) +
    path('M12 7.6v11.2', 'none') + line('M6 9.3c1.5-.1 2.8.2 4 .8M6 12.3c1.5-.1 2.8.2 4 .8M14 10.1c1.2-.6 2.5-.9 4-.8M14 13.1c1.2-.6 2.5-.9 4-.8',
    '#b9a9e6', 1.1);

  SYMBOLS.books = rect(4, 16, 17, 5, 1.6, Rd) + line('M17.5 17.2v2.6', '#fff', 1.2, .85) +
    rect(3, 10.8, 16, 5, 1.6, Cy) + line('M6 12v2.6', '#fff', 1.2, .85) +
    rect(5, 5.6, 15, 5, 1.6, V) + line('M16.8 6.8v2.6', '#ffd23d', 1.2) + bar('M8 3.5l1.8 2', '#ff4fa3', 1.2);

  SYMBOLS.bridge = rect(2, 3, 20, 18, 5, K) + dot(6.5, 7, .7, '#fff') + dot(16, 6, .6, '#fff') + dot(11, 8.4, .5, '#bdf7ff') +
    bar('M3 15.4h18M6.5 15.4V8.2M17.5 15.4V8.2', '#ff8a3d', 1.5) +
    line('M2.8 10.4c2.2 0 3.7-1 3.7-2.2 0 3.3 2.5 5.4 5.5 5.4s5.5-2.1 5.5-5.4c0 1.2 1.5 2.2 3.7 2.2', '#ffc35c', 1.1) +
    line('M5 18.4h3.5M11 18.2h5M17.5 19.4h2', '#3dd6ff', 1.2, .9);

  SYMBOLS.fog = bar('M3 7.5c2.5-1.6 4.6 1.4 7.5 0s5.4-1 7.5 0', '#dfe4f2', 2) +
    bar('M5 12c2.5-1.6 4.6 1.4 7.5 0s5.4-1 7.5 0', '#b9a9e6', 2) +
    bar('M3 16.5c2.5-1.6 4.6 1.4 7.5 0s5.4-1 7.5 0', '#dfe4f2', 2) + line('M8 20.5h8', '#b9a9e6', 1.8, .8);

  SYMBOLS.planet = '<g transform="rotate(-22 12 12)">' + bar('M1.6 12.4a10.4 3.6 0 0 1 20.8 0', '#7ee6ff', 1.8) + '</g>' +
    circle(12, 12, 7.2, O) + hl('M7.4 9.4a5.4 5.4 0 0 1 3-3', 1.2) +
    '<g transform="rotate(-22 12 12)">' + bar('M22.4 12.4a10.4 3.6 0 0 1-20.8 0', '#7ee6ff', 1.8) + '</g>' +
    dot(4.4, 4.6, .8, '#fff') + dot(19.6, 19.2, .7, '#ffd23d');

  SYMBOLS.globe = circle(12, 12, 9.8, Cy) +
    bar('M6.2 7.4c1.4-.6 2.6.4 3.6 0s1.4-1.8 2.8-1.6M4.2 12.4c1.6-.2 2.6 1.2 3.8 1.6s1.4 2.2 1 3.6M14.2 11.4c1.5.3 2.6-.6 4.4-.1' +
      'M15.6 16.6c.8-.6 2-.8 2.8-.4', '#4fe0a0', 2.3) +
    hl('M5.6 7.2a8 8 0 0 1 4.2-3.4');

  SYMBOLS.moon = path('M14.6 2.6a9.6 9.6 0 1 0 6.9 15.4 7.8 7.8 0 0 1-6.9-15.4z', G) + dot(9.5, 14.5, 1.2, '#f0960a') +
    dot(7.4, 9.8, .8, '#f0960a') + hl('M6.2 7.2a8 8 0 0 1 3.6-3', 1.2);

  SYMBOLS['moon-dark'] = circle(12, 12, 9.8, K) + circle(8.6, 9, 2, '#1d0f44', ' stroke="none" fill-opacity=".8"') +
    circle(15, 14.6, 2.6, '#1d0f44', ' stroke="none" fill-opacity=".8"') + dot(14.6, 7.4, 1.1, '#1d0f44') +
    hl('M18.8 7a8.4 8.4 0 0 1 .3 9.5', 1.2, .45);

  SYMBOLS.bolt = path('M13.8 2L4.8 13.6h6.2L9.6 22l9.6-12.4h-6.4z', G) + hl('M12.3 4.6L8 10.6', 1.1);

  function sword(rot) {
    return '<g transform="rotate(' + rot + ' 12 12)">' +
      path('M12 1.8l1.8 2.4v10.6h-3.6V4.2z', S) + line('M12 4.2v9.6', '#a3aecb', .9) +
      rect(7.2, 14.4, 9.6, 2.2, 1, G) + rect(10.8, 16.4, 2.4, 4, .8, V) + circle(12, 21.2, 1.3, G) + '</g>';
  }
  SYMBOLS.sword = sword(45);
  SYMBOLS.swords = sword(-40) + sword(40);

  SYMBOLS.gift = rect(3.5, 10, 17, 11, 2.2, Pk) + rect(2.5, 7, 19, 4.2, 1.6, '#ff8fc7') +
    rect(10.4, 7, 3.2, 14, .4, G) +
    path('M12 7c-1.5-2.6-5.6-4.6-6.4-2.4C5 6.4 9 7 12 7zM12 7c1.5-2.6 5.6-4.6 6.4-2.4C19 6.4 15 7 12 7z', G) +
    hl('M5 13v5', 1.2);

  SYMBOLS.search = bar('M14.8 14.8l6 6', '#c58745', 3.2) + circle(10, 10, 7, '#bdf7ff', ' fill-opacity=".4"') +
    circle(10, 10, 7, 'none', ' stroke="#8b5cff" stroke-opacity="1" stroke-width="2.4"') +
    circle(10, 10, 8.3, 'none') + circle(10, 10, 5.7, 'none', ' stroke-width=".8"') + hl('M6.3 8.6a4 4 0 0 1 2.4-2.4');

  SYMBOLS.warn = path('M10.3 3.6a2 2 0 0 1 3.4 0l8 14.2a2 2 0 0 1-1.7 3H4a2 2 0 0 1-1.7-3z', G) +
    line('M12 9v5', INK, 2.4) + dot(12, 17.4, 1.4, INK);

  SYMBOLS.orb = path('M5.2 19.5h13.6l1.5 2.5H3.7z', Wd) + path('M7 17.6h10l1.8 2.4H5.2z', V) +
    circle(12, 10.4, 8, Lq) + infinity(12, 10.6, 8.6, 1.6) + dot(8.6, 6.4, .8, '#fff') + dot(15.6, 13.8, .6, '#fff') +
    hl('M6.4 8a6 6 0 0 1 3-3.4');

  SYMBOLS.bag = bar('M8.6 7V5.6a3.4 3.4 0 0 1 6.8 0V7', '#8b5cff', 1.8) +
    path('M6.5 6.5h11a2.5 2.5 0 0 1 2.5 2.5v10.5a2.5 2.5 0 0 1-2.5 2.5h-11A2.5 2.5 0 0 1 4 19.5V9a2.5 2.5 0 0 1 2.5-2.5z', O) +
    rect(7.2, 13.5, 9.6, 6, 2, '#ff9a5c') + line('M7.6 15.8h8.8', '#c8287f', 1, .8) + dot(12, 17.6, .9, '#ffd23d') +
    hl('M6.3 9.2v2.6');

  SYMBOLS.drop = path(drop(12, 12, 10), Cy) + hl('M8.4 14.6a3.8 3.8 0 0 0 2.6 3.4', 1.4);
  SYMBOLS['drop-red'] = path(drop(12, 12, 10), Rd) + hl('M8.4 14.6a3.8 3.8 0 0 0 2.6 3.4', 1.4);

  SYMBOLS.check = rect(2.5, 2.5, 19, 19, 5, N) + bar('M7.2 12.4l3.2 3.2 6.4-7', '#fff', 2.6) + hl('M5.4 6.4a2 2 0 0 1 1.2-1.2', 1.1, .6);

  SYMBOLS.palette = path('M12 2.6c5.6 0 9.6 3.6 9.6 8 0 2.8-2 4.2-4.2 4.2h-1.6c-1.2 0-1.8 1.1-1.2 2.2.7 1.2.4 4.4-2.6 4.4' +
    'C6.8 21.4 2.4 17.4 2.4 12S6.4 2.6 12 2.6z', W) +
    dot(7.2, 13.6, 1.8, '#ff4fa3') + dot(7, 8.6, 1.8, '#3dd6ff') + dot(11.6, 6, 1.8, '#ffd23d') + dot(16.4, 7.8, 1.8, '#8b5cff') +
    dot(10.6, 17.6, 1.6, '#4fe0a0');

  SYMBOLS.swirl = circle(12, 12, 10, Cy) +
    line('M12 12.2c.9-.9 2.3-.4 2.3.9 0 2-2.8 3-4.6 1.8-2.4-1.6-1.8-5.6 1.4-6.4 3.6-.9 7 2 6.2 6', '#fff', 1.6) +
    line('M6.6 9.4c.8-3 4.2-5 7.8-4.2', '#fff', 1.4, .65) + hl('M4.6 9a8 8 0 0 1 1.8-3', 1);

  SYMBOLS.clover = bar('M12.4 12.4c1.2 3.4 3 6.2 5.6 9', '#1fa86e', 1.6) +
    path(heart(8.1, 8.1, 4.6), N, ' transform="rotate(-45 8.1 8.1)"') + path(heart(15.9, 8.1, 4.6), N, ' transform="rotate(45 15.9 8.1)"') +
    path(heart(8.1, 15.9, 4.6), N, ' transform="rotate(-135 8.1 15.9)"') + path(heart(15.9, 15.9, 4.6), N, ' transform="rotate(135 15.9 15.9)"') +
    dot(12, 12, 1.2, '#c9ffe3') + hl('M5.4 7.4a2.4 2.4 0 0 1 1.6-2', 1);

  SYMBOLS.party = path('M3 21l4.6-13.4 8.8 8.8z', G) + path('M5.3 14.3l4.4 4.4-2.6.9-2.7-2.7z', '#ff4fa3', ' stroke="none"') +
    path('M7.6 7.6l8.8 8.8', 'none') + bar('M12 7c.6-1.8 0-3.4-1.2-4.2M17 12c1.8-.6 3.4 0 4.2 1.2', '#3dd6ff', 1.4) +
    path(twinkle(17.4, 5.4, 2.6), '#ffd23d', ' stroke-width=".9"') + dot(14.4, 3.4, 1, '#ff4fa3') + dot(20.6, 9.4, 1, '#8b5cff') +
    dot(20.4, 17.6, .9, '#4fe0a0') + dot(7.6, 3.8, .9, '#4fe0a0');

  SYMBOLS.person = person(12, 2.2, 7, V, H, 2.95) + hl('M7.6 17a4.8 4.8 0 0 1 2-3.2', 1.2);

  SYMBOLS['person-b'] = person(12, 2.2, 7, Cy, H, 2.95) + path('M7.2 6.6a4.8 4.8 0 0 1 9.6 0c-1.4-1.4-3.2-1.4-4.4-.6-1.6-.8-3.8-.6-5.2.6z', Wd) +
    hl('M7.6 17a4.8 4.8 0 0 1 2-3.2', 1.2);

  SYMBOLS['person-g'] = circle(5.6, 8.2, 2, Wd) + circle(18.4, 8.2, 2, Wd) + person(12, 2.2, 7, Pk, H, 2.95) +
    path('M7.1 6.9a4.9 4.9 0 0 1 9.8 0c-1.8-.2-3.6-1-4.9-2.4-1.3 1.4-3.1 2.2-4.9 2.4z', Wd) + hl('M7.6 17a4.8 4.8 0 0 1 2-3.2', 1.2);

  SYMBOLS.tools = '<g transform="rotate(45 12 12)">' + rect(10.6, 8, 2.8, 14, 1.2, Wd) + rect(6.2, 3.2, 11.6, 5.4, 1.6, S) + '</g>' +
    '<g transform="rotate(-45 12 12)">' +
    path('M10.6 9h2.8v11.4a1.4 1.4 0 0 1-2.8 0z', S) +
    path('M8.4 2.6a4.6 4.6 0 0 0 2.2 6.6h2.8a4.6 4.6 0 0 0 2.2-6.6v3.2h-2.2V2.4h-2.8v3.4H8.4z', S) + '</g>';

  SYMBOLS.nut = '<g transform="rotate(-40 12 12)">' + rect(10, 8, 4, 13.5, 1.2, S) +
    line('M10.2 11.4l3.6-1M10.2 14.4l3.6-1M10.2 17.4l3.6-1', '#a3aecb', 1) +
    path('M7.8 3.4h8.4l1.6 2.4-1.6 2.6H7.8L6.2 5.8z', S) + hl('M8.6 4.8h5', 1) + '</g>' +
    path('M16 12.6l3 1.7v3.5l-3 1.7-3-1.7v-3.5z', '#dfe4f2') + circle(16, 16.1, 1.2, '#a3aecb');

  SYMBOLS.megaphone = bar('M18.8 8.4a4 4 0 0 1 0 6.4M20.8 5.8a7.4 7.4 0 0 1 0 11.6', '#3dd6ff', 1.6) +
    path('M7 15l2 5.2a1.4 1.4 0 0 0 2.6-1L10.2 15z', V) +
    path('M3 9.6a1.6 1.6 0 0 1 1.6-1.6H7l8-4.2v15.6L7 15.2H4.6A1.6 1.6 0 0 1 3 13.6z', O) +
    rect(14.4, 3, 3, 17.4, 1.5, '#ff4f8f') + hl('M5 10v2', 1.2);

  SYMBOLS.flag = bar('M5 3v18.5', '#c58745', 2) + path('M6 3.6c4-1.6 6 1.6 13.5.4l-3 5 3 5.2C12 15.4 10 12 6 13.6z', Rd) +
    hl('M8 5.4c1.6-.4 2.9 0 4.1.6', 1.1) + circle(5, 2.8, 1.2, G);

  SYMBOLS['flag-check'] = bar('M4.5 3v18.5', '#c58745', 2) +
    path('M5.5 4c5-2 7.7 2 14 0v9c-6.3 2-9-2-14 0z', '#fff') +
    path('M5.5 4c1.7-.7 3-.8 4.2-.6v4.5c-1.2-.2-2.5-.1-4.2.6zM9.7 7.9c1.4.3 2.8.9 4.4 1.2v4.5c-1.6-.3-3-.9-4.4-1.2z' +
      'M14.1 4.6c1.7.3 3.3.2 5.4-.6v4.5c-2.1.7-3.7.9-5.4.6z', K, ' stroke="none"') +
    path('M5.5 4c5-2 7.7 2 14 0v9c-6.3 2-9-2-14 0z', 'none') + circle(4.5, 2.8, 1.2, G);

  SYMBOLS.leaf = path('M20.5 3.5C10 3 3.8 8.6 4.5 19.5 15.4 20.2 21 14 20.5 3.5z', N) +
    line('M3 21L15.5 8.5M9 15h4.5M9 15v-4.5', '#1fa86e', 1.3) + hl('M8.6 9.2a11 11 0 0 1 5.6-3.4', 1.1);

  SYMBOLS.sprout = path('M4.5 19.5c0-2.2 3.4-3.6 7.5-3.6s7.5 1.4 7.5 3.6v.5a1.5 1.5 0 0 1-1.5 1.5H6A1.5 1.5 0 0 1 4.5 20z', Wd) +
    bar('M12 16.2V10', '#1fa86e', 1.8) +
    path('M12 11C12 6.8 9 4.4 3.6 4.6 3.6 9.4 6.6 11.6 12 11z', N) + path('M12 9.6c.4-3.4 3-5.6 8.4-5.2 0 4.2-3.2 5.8-8.4 5.2z', N) +
    hl('M6 6.5c1.6.1 2.9.7 3.8 1.7', 1);

  SYMBOLS.temple = path('M2.5 8.4L12 2.8l9.5 5.6z', S) + rect(2.8, 8.2, 18.4, 2.4, .8, '#dfe4f2') +
    rect(4.6, 11, 2.8, 7.2, .6, W) + rect(10.6, 11, 2.8, 7.2, .6, W) + rect(16.6, 11, 2.8, 7.2, .6, W) +
    rect(3, 18.2, 18, 1.9, .6, '#dfe4f2') + rect(2, 20, 20, 2, .8, S) + dot(12, 6.2, 1, '#ffd23d');

  SYMBOLS.tap = bar('M5.6 6.6a6.6 6.6 0 0 1 12.8 0', '#3dd6ff', 1.4) +
    path('M10 7.2a1.6 1.6 0 0 1 3.2 0v5.4l4.2.9c1.5.3 2.4 1.6 2.2 3.1l-.5 3A3.4 3.4 0 0 1 15.7 22h-3.6a3.4 3.4 0 0 1-2.6-1.2' +
      'l-3.6-4.4a1.5 1.5 0 0 1 2.2-2l1.9 1.8z', H) + path('M13.2 12.6v3M16 13.2v2.6', 'none', ' stroke-opacity=".35"') +
    hl('M11 7.4v4', 1, .7);

  SYMBOLS.ban = circle(12, 12, 8.6, 'none', ' stroke-width="4.6"') + circle(12, 12, 8.6, 'none', ' stroke="#ff5d73" stroke-opacity="1" stroke-width="3.2"') +
    line('M6 18L18 6', INK, 4.6, .5) + line('M6 18L18 6', '#ff5d73', 3.2);

  SYMBOLS.noentry = circle(12, 12, 10, Rd) + rect(5.5, 10.2, 13, 3.6, 1.6, '#fff') + hl('M5.4 7.6a8 8 0 0 1 3.4-3.4', 1.2, .6);

  SYMBOLS.trash = path('M5.5 7.5h13l-1.2 12.4a2 2 0 0 1-2 1.8H8.7a2 2 0 0 1-2-1.8z', V) +
    line('M9.6 10.5l.3 7.8M14.4 10.5l-.3 7.8', '#cdb0ff', 1.2) +
    rect(3.5, 4.6, 17, 3, 1.4, '#a470ff') + path('M9.5 4.6V3.4a1 1 0 0 1 1-1h3a1 1 0 0 1 1 1v1.2', '#cdb0ff');

  SYMBOLS.mail = rect(2.5, 5, 19, 14, 3, W) + path('M3.4 6.6l8.6 6.4 8.6-6.4', 'none', ' stroke="#8b5cff" stroke-opacity=".8" stroke-width="1.4"') +
    line('M3.6 17.6l6-5M20.4 17.6l-6-5', '#b9a9e6', 1.1) + path(heart(12, 13.2, 2.6), Pk, ' stroke-width=".9"');

  SYMBOLS.sleep = bar('M11 11.5h6.5L11 19.5h6.5', '#a470ff', 2.1) + bar('M4.6 5.5h4.2L4.6 10.5h4.2', '#3dd6ff', 1.8) +
    bar('M15.4 3h3.6l-3.6 4.2H19', '#ff8fc7', 1.5);

  (function () {
    var rays = '';
    for (var k = 0; k < 8; k++) {
      var a = k * Math.PI / 4, c = Math.cos(a), s = Math.sin(a);
      rays += 'M' + (12 + 7.9 * c).toFixed(2) + ' ' + (12 + 7.9 * s).toFixed(2) + 'L' + (12 + 10.3 * c).toFixed(2) + ' ' + (12 + 10.3 * s).toFixed(2);
    }
    SYMBOLS.sun = bar(rays, '#ff8a3d', 2) + circle(12, 12, 5.8, G) + hl('M8.8 10.2a3.6 3.6 0 0 1 1.8-2');
  })();

  SYMBOLS.map = path('M2.5 5.8l6-2.3 7 2.3 6-2.3v14.7l-6 2.3-7-2.3-6 2.3z', W) +
    path('M8.5 3.5v14.7l7 2.3V5.8z', '#ffe1c4', ' stroke-width="1"') +
    line('M4.6 15.6c1.4-1.8 2.8-2.2 4.4-1.6s3 .6 4.2-1.2 2.2-3.4 3.4-4.2', '#ff4fa3', 1.3, 1) +
    line('M16.6 5.4l2.4 2.4M19 5.4l-2.4 2.4', '#d42a52', 1.5) + dot(4.6, 15.6, 1.1, '#3dd6ff');

  SYMBOLS['dot-green'] = circle(12, 12, 8.4, N) + hl('M7.6 9.6a4.8 4.8 0 0 1 2.6-2.4', 1.3);
  SYMBOLS['dot-gold'] = circle(12, 12, 8.4, G) + hl('M7.6 9.6a4.8 4.8 0 0 1 2.6-2.4', 1.3);
  SYMBOLS['dot-white'] = circle(12, 12, 8.4, S) + hl('M7.6 9.6a4.8 4.8 0 0 1 2.6-2.4', 1.3);
  SYMBOLS['dot-dark'] = circle(12, 12, 8.4, K) + hl('M7.6 9.6a4.8 4.8 0 0 1 2.6-2.4', 1.3, .45);

  SYMBOLS.scroll = path('M6 4h11.5v13.5a2.5 2.5 0 0 1-2.5 2.5H4.5', W) +
    path('M17.5 17.5v-2H7v2.3A2.2 2.2 0 0 1 4.8 20h10.7a2.5 2.5 0 0 0 2-2.5z', '#ffe1c4') +
    path('M6 4a2 2 0 0 0-2 2v1.5h4V6a2 2 0 0 0-2-2zM6 4h13a2 2 0 0 1 2 2v1.5h-3.5', '#f3cf9a') +
    line('M9 9.4h5.8M9 12.2h5.8M9 15h3.6', '#c58745', 1.3);

  SYMBOLS.clipboard = rect(4, 4, 16, 18, 3, Wd) + rect(6.2, 6.6, 11.6, 13.2, 1.6, W) +
    rect(8.4, 2.4, 7.2, 4, 1.6, S) + line('M9 11h6M9 14h6M9 17h3.6', '#a470ff', 1.3);

  (function () {
    var arms = '';
    for (var k = 0; k < 6; k++) {
      var a = k * Math.PI / 3 - Math.PI / 2;
      var px = function (r, da) { return (12 + r * Math.cos(a + da)).toFixed(2) + ' ' + (12 + r * Math.sin(a + da)).toFixed(2); };
      arms += 'M12 12L' + px(9.6, 0) + 'M' + px(6.6, 0) + 'L' + px(8.4, .36) + 'M' + px(6.6, 0) + 'L' + px(8.4, -.36);
    }
    SYMBOLS.snow = bar(arms, '#7ee6ff', 1.9) + line(arms, '#fff', .7, .7) + dot(12, 12, 1.6, '#fff');
  })();

  SYMBOLS.handshake = path('M1.5 9.5l4-2.5 4.2 6.8-3.6 2.4z', Cy) + path('M22.5 9.5l-4-2.5-4.2 6.8 3.6 2.4z', Pk) +
    path('M6.6 9.2l3.6-2c1-.5 2.2-.4 3 .4l4.8 4.6a1.4 1.4 0 0 1-1.8 2.1l.3.3a1.4 1.4 0 0 1-1.9 2l.2.2a1.3 1.3 0 0 1-1.8 1.8' +
      'l-.5-.4a1.3 1.3 0 0 1-1.8 1.8L6.4 15.6z', H) +
    path('M12.6 9.4l-2.3 1.8a1.4 1.4 0 0 1-2-2', 'none') + path('M14.5 15.2l-2-2M15.6 12.8l-2.2-2.1', 'none', ' stroke-opacity=".35"');

  SYMBOLS.shirt = path('M8.6 3.2L3 6.4l2 4.8 2.4-1V20a1.5 1.5 0 0 0 1.5 1.5h6.2a1.5 1.5 0 0 0 1.5-1.5v-9.8l2.4 1 2-4.8-5.6-3.2' +
    'c-.5 1.6-1.8 2.6-3.4 2.6S9.1 4.8 8.6 3.2z', Cy) + path(star(12, 13.6, 3, 1.3), '#fff', ' stroke-width=".8"') +
    hl('M8.5 12v5', 1.1);

  SYMBOLS.plus = path('M10 3.5h4a1 1 0 0 1 1 1V9h4.5a1 1 0 0 1 1 1v4a1 1 0 0 1-1 1H15v4.5a1 1 0 0 1-1 1h-4a1 1 0 0 1-1-1V15H4.5' +
    'a1 1 0 0 1-1-1v-4a1 1 0 0 1 1-1H9V4.5a1 1 0 0 1 1-1z', N) + hl('M10.8 5.4v4', 1.1);

  SYMBOLS.rainbow = line('M2.6 17.5a9.4 9.4 0 0 1 18.8 0', INK, 9.4, .5) +
    line('M3.4 17.5a8.6 8.6 0 0 1 17.2 0', '#ff5d73', 1.7) + line('M5.1 17.5a6.9 6.9 0 0 1 13.8 0', '#ffc35c', 1.7) +
    line('M6.8 17.5a5.2 5.2 0 0 1 10.4 0', '#4fe0a0', 1.7) + line('M8.5 17.5a3.5 3.5 0 0 1 7 0', '#3dd6ff', 1.7) +
    path('M2 19.8a2.4 2.4 0 0 1 2-3.5 2.6 2.6 0 0 1 4.7 1.3 2.1 2.1 0 0 1-.5 4.1H3.6A1.9 1.9 0 0 1 2 19.8z', W) +
    path('M22 19.8a2.4 2.4 0 0 0-2-3.5 2.6 2.6 0 0 0-4.7 1.3 2.1 2.1 0 0 0 .5 4.1h4.6a1.9 1.9 0 0 0 1.6-1.9z', W);

  SYMBOLS.question = bar('M7.6 8.2a4.4 4.4 0 1 1 6.6 3.8c-1.4.8-2.2 1.6-2.2 3.2v.8', '#ff5d73', 3) + circle(12, 20, 1.9, Rd);

  SYMBOLS.bags = bar('M6 9V7a3 3 0 0 1 6 0v2', '#c8287f', 1.5) + path('M3.2 8.6h11.6l.9 12.4H2.3z', Pk) +
    bar('M14 11.2V9.6a2.6 2.6 0 0 1 5.2 0v1.6', '#2a86ff', 1.4) + path('M11.8 10.8h9.6l.9 10.6H10.9z', Cy) +
    dot(16.6, 15.6, 1, '#fff') + hl('M5 11.2v4', 1.1);

  SYMBOLS.up = rect(2.5, 2.5, 19, 19, 5, N) + bar('M12 17.6V7M7.6 11.2L12 6.8l4.4 4.4', '#fff', 2.6) + hl('M5.4 6.4a2 2 0 0 1 1.2-1.2', 1.1, .6);

  SYMBOLS.lure = bar('M3 21.5C7 15 11 7.4 13.5 2.5', '#c58745', 2) + line('M13.5 2.5c4 3 5.6 5.8 5.6 10.4', '#dfe4f2', .9, .9) +
    path('M19.1 12.9c2 0 3.4 1.8 3.4 3.4 0 2.4-2 3.8-3.4 3.8-1.3 0-2-.6-3-1.7l-1.5 1.2.3-2.6-.3-2.7 1.5 1.3c1-1.1 1.7-2.7 3-2.7z', O) +
    dot(20.4, 15.6, .8, INK) + circle(5.6, 17.6, 1.6, S);

  SYMBOLS.moneybag = path('M9 7.5h6c3 2.4 5.5 5.8 5.5 9.2 0 3-2.4 4.8-5.5 4.8H9c-3.1 0-5.5-1.8-5.5-4.8 0-3.4 2.5-6.8 5.5-9.2z', G) +
    path('M9 7.5L7.4 3.6c1.5.6 3 .9 4.6.1 1.6.8 3.1.5 4.6-.1L15 7.5z', G) + bar('M8.6 7.5h6.8', '#c58745', 1.4) +
    line('M14 12.6c-.4-.8-1.1-1.1-2-1.1-1.2 0-2 .6-2 1.5 0 2 4.1 1.2 4.1 3.2 0 .9-.9 1.6-2.1 1.6-.9 0-1.7-.4-2.1-1.1M12 10.3v1.2M12 17.8V19',
      '#a15c00', 1.3) + hl('M6.4 14.4c.3-1.4 1-2.6 1.8-3.6', 1.1);

  SYMBOLS.telescope = bar('M9.4 14.4L5 21.5M11.6 14.4l4.6 7.1M10.5 14v7.5', '#c58745', 1.5) +
    '<g transform="rotate(-28 12 10)">' + rect(4, 7.6, 15.5, 5.6, 2.2, V) + rect(19, 6.8, 3, 7.2, 1.2, Cy) +
    rect(1.6, 8.6, 3, 3.6, 1, '#cdb0ff') + rect(9.6, 7.2, 1.8, 6.4, .6, G) + hl('M6 9.2h10', 1) + '</g>';

  SYMBOLS.pause = rect(2.5, 2.5, 19, 19, 5, V) + rect(8, 7, 2.8, 10, 1.2, '#fff') + rect(13.2, 7, 2.8, 10, 1.2, '#fff');

  SYMBOLS.ticket = path('M4.5 5.5h15a2 2 0 0 1 2 2v2.2a2.3 2.3 0 0 0 0 4.6v2.2a2 2 0 0 1-2 2h-15a2 2 0 0 1-2-2v-2.2a2.3 2.3 0 0 0 0-4.6V7.5' +
    'a2 2 0 0 1 2-2z', O) + line('M15.5 7v1.4M15.5 11.3v1.4M15.5 15.6V17', '#fff', 1.2, .8) +
    path(star(9, 12, 3.6, 1.6), '#fff4b8', ' stroke-width=".9"');

  SYMBOLS.refresh = bar('M19 9.5A7.6 7.6 0 0 0 5.6 7.4M5 14.5a7.6 7.6 0 0 0 13.4 2.1', Cy, 2.3) +
    path('M19.8 3.8v6.6h-6.6z', Cy) + path('M4.2 20.2v-6.6h6.6z', Cy);

  SYMBOLS.pencil = '<g transform="rotate(45 12 12)">' + rect(9.4, 1, 5.2, 3.8, 1.4, Pk) + rect(9.4, 4.6, 5.2, 2, .3, S) +
    path('M9.4 6.6h5.2v10.6H9.4z', G) + path('M9.4 17.2h5.2L12 22.6z', '#f3cf9a') + path('M11 20.5h2l-1 2.1z', INK, ' stroke="none"') +
    line('M12 7.2v9.4', '#f0960a', .9) + '</g>';

  SYMBOLS.water = path('M2 15.5c2.2 0 3-1.2 4.4-3.6C8.4 8.4 11.6 5 16 5c3.4 0 5.6 2 5.6 4.6 0 2-1.4 3.2-3 3.2-1.2 0-2-.6-2.4-1.6' +
    '-.5 2.6 1 4.8 3.4 4.8 1 0 1.6-.2 2.4-.5V21H2z', Cy) +
    path('M16.2 11.2c-.4-1.2.2-2.8 1.8-3.2', 'none', ' stroke="#fff" stroke-opacity=".9" stroke-width="1.4"') +
    hl('M4.5 18.6c1.4-.2 2.6-.2 4 .2s2.8.4 4.2 0', 1.1, .6);

  SYMBOLS.cactus = path('M10 21V6.5a2.5 2.5 0 0 1 5 0V21z', N) + path('M10 14.5H7.4a2.6 2.6 0 0 1-2.6-2.6V9.2a1.3 1.3 0 0 1 2.6 0v2.6H10z', N) +
    path('M15 12.2h1.8a1.8 1.8 0 0 0 1.8-1.8V7a1.3 1.3 0 0 1 2.6 0v3.8a4 4 0 0 1-4 4H15z', N) +
    line('M12.5 8v11', '#1fa86e', .9, .7) + rect(6.5, 19.4, 12, 3, 1.2, O) + dot(12.5, 3.6, 1.4, '#ff4fa3') + hl('M11.2 6.6v3.6', 1);

  SYMBOLS.battery = rect(2.5, 6.5, 17, 11, 3, S) + rect(19.2, 9.5, 2.6, 5, 1, '#a3aecb') +
    rect(4.6, 8.6, 3.6, 6.8, 1, N, ' stroke="none"') + rect(8.9, 8.6, 3.6, 6.8, 1, N, ' stroke="none"') +
    rect(13.2, 8.6, 3.6, 6.8, 1, N, ' stroke="none"') + hl('M5 8.4h9', 1, .6);

  SYMBOLS.ice = path('M5 6.5L12 3l7 3.5v9L12 19l-7-3.5z', '#bdf7ff', ' fill-opacity=".9"') +
    path('M12 10v9l7-3.5v-9z', Cy, ' stroke="none"') + path('M5 6.5L12 10l7-3.5M12 10v9', 'none', ' stroke-opacity=".35"') +
    path('M5 6.5L12 3l7 3.5v9L12 19l-7-3.5z', 'none') + hl('M7 8.4v4.8', 1.2, .9) + hl('M8.6 5.8l3.4-1.6', 1, .9) +
    dot(6, 20.8, .9, '#bdf7ff') + dot(19, 20.4, .7, '#bdf7ff');

  SYMBOLS.ghost = path('M12 2.5a7.5 7.5 0 0 1 7.5 7.5v10.4c0 1-1.1 1.5-1.9.9l-1.4-1.1-1.7 1.4a1 1 0 0 1-1.3 0L12 20.2l-1.2 1.4' +
    'a1 1 0 0 1-1.3 0l-1.7-1.4-1.4 1.1c-.8.6-1.9.1-1.9-.9V10A7.5 7.5 0 0 1 12 2.5z', W) +
    ellipse(9.4, 10.2, 1.3, 1.8, INK, ' stroke="none"') + ellipse(14.6, 10.2, 1.3, 1.8, INK, ' stroke="none"') +
    ellipse(12, 14.6, 1.4, 1.1, '#ff4fa3', ' stroke="none"') + hl('M7 7.4a5.4 5.4 0 0 1 2.6-2.6', 1.2, .9);

  SYMBOLS.candle = path('M12 2c1.2 1.6 2.6 3 2.6 4.8a2.6 2.6 0 0 1-5.2 0C9.4 5 10.8 3.6 12 2z', F) +
    rect(8.4, 9.5, 7.2, 10, 1.8, W) + path('M15.6 12c-1 1-1.6 2.2-1.6 3.6', 'none', ' stroke="#ffe1c4" stroke-opacity="1" stroke-width="1.2"') +
    ellipse(12, 20.2, 7.5, 2.2, G);

  SYMBOLS.castle = path('M3 9h2.2v1.4h1.4V9h2.2v3H15.2V9h2.2v1.4h1.4V9H21v12.5H3z', V) +
    path('M9 12V4.5h1.6v1.4h2.8V4.5H15V12', '#a470ff') + path('M10 21.5v-4a2 2 0 0 1 4 0v4z', K) +
    rect(5, 13.4, 2, 2.8, 1, K) + rect(17, 13.4, 2, 2.8, 1, K) + bar('M12 4.5V1.5', '#dfe4f2', 1) +
    path('M12.3 1.4l3.2 1.1-3.2 1.1z', '#ff4fa3', ' stroke-width=".8"');

  SYMBOLS.candy = path('M6.5 12L2 8.2v7.6zM17.5 12L22 8.2v7.6z', Pk) + circle(12, 12, 6, W) +
    path('M8 8.2c1.4 2.4 1.4 5.2 0 7.6M12 6c1.4 2 1.4 10 0 12M16 8.2c-1.4 2.4-1.4 5.2 0 7.6', 'none',
      ' stroke="#ff4fa3" stroke-opacity="1" stroke-width="1.6"') + circle(12, 12, 6, 'none') + hl('M8.4 9.4a4 4 0 0 1 2-1.8', 1.1);

  SYMBOLS.cake = path('M3 14.5L19.5 8v11.6l-16.5 2z', W) + path('M3 14.5L19.5 8l2 .9v11.3l-2-.6', '#ffe1c4') +
    path('M3 14.5l16.5-6.5 2 .9L5 15.5z', Pk) + path('M3 18.2l16.5-3.1', 'none', ' stroke="#ff8fc7" stroke-opacity="1" stroke-width="1.6"') +
    path('M3 14.5L19.5 8v11.6l-16.5 2z', 'none') + path(heart(15.6, 6, 2.6), Rd, ' transform="rotate(180 15.6 6)"') +
    line('M15.6 3.4l.8-1.4', '#4fe0a0', 1.2);

  SYMBOLS.tornado = bar('M3 4.5h18M5.5 9h13.5M8.4 13.2h9.4M10.6 17h5.6M12 20.5h2.2', '#dfe4f2', 2.2) +
    line('M3 4.5h18M5.5 9h13.5M8.4 13.2h9.4M10.6 17h5.6', '#b9a9e6', .8, .8);

  SYMBOLS.wing = path('M3 20.5C3 11 7.8 4 20.5 3c.4 3-1 5-3.4 6.1 1.4.3 2.6.1 3.4-.4-.5 2.6-2.4 4.2-5.2 4.8 1.2.4 2.4.4 3.4.1' +
    '-1.2 2.6-3.8 3.8-7 3.9L5 20.5z', S) +
    path('M6.2 17.6C8 12.6 11.6 8.8 16.6 6.4M9.4 15.4c2-1.6 4.4-2.6 6.6-2.6', 'none', ' stroke-opacity=".35"') + hl('M5.4 14c1-3.8 3.4-7 7-8.8', 1.1);

  SYMBOLS.gem = path('M7 3.5h10l4.5 5.5L12 21 2.5 9z', Cy) + path('M2.5 9h19M7 3.5L9.4 9 12 21 14.6 9 17 3.5M9.4 9L12 3.5 14.6 9', 'none',
    ' stroke-opacity=".4" stroke-width=".9"') + path('M7 3.5l2.4 5.5H2.5z', '#bdf7ff', ' stroke="none"') +
    path('M7 3.5h10l4.5 5.5L12 21 2.5 9z', 'none') + hl('M5.4 10.4l3.4 4.4', 1.1);

  SYMBOLS.scales = bar('M12 3.5v16.5M4 7h16', '#ffd23d', 1.8) + line('M4 7L1.8 13M4 7l2.2 6M20 7l-2.2 6M20 7l2.2 6', '#f0960a', .9) +
    path('M1 13h6a3 3 0 0 1-6 0zM17 13h6a3 3 0 0 1-6 0z', G) + rect(7, 19.5, 10, 2.5, 1.2, Wd) + circle(12, 3.5, 1.6, G);

  SYMBOLS.slider = rect(2.5, 9.5, 19, 5, 2.5, M) +
    rect(14.6, 5.8, 4.2, 12.4, 2, W) + line('M16.7 9.4v5.2', '#a470ff', 1.2) +
    line('M5.5 19.5v1.5M9.5 19.5v1.5M13.5 19.5v1.5', '#b9a9e6', 1.2);

  SYMBOLS['new'] = rect(1.5, 5, 21, 14, 4.2, Cy) + num('NEW', 12, 14.7, '#fff') + hl('M4.4 7.6h4', 1, .6);

  SYMBOLS.pin = path('M12 22s-7-6.8-7-12.2a7 7 0 0 1 14 0C19 15.2 12 22 12 22z', Rd) + circle(12, 9.8, 2.7, '#fff') +
    hl('M7.6 8a4.6 4.6 0 0 1 2.2-2.8', 1.1);

  SYMBOLS.gamepad = path('M7 6.5h10a5 5 0 0 1 5 5.5l-.5 4.6a3 3 0 0 1-5.3 1.6L14.6 16H9.4l-1.6 2.2a3 3 0 0 1-5.3-1.6L2 12a5 5 0 0 1 5-5.5z', V) +
    path('M6.1 9.5h1.8v1.6h1.6v1.8H7.9v1.6H6.1v-1.6H4.5v-1.8h1.6z', '#fff', ' stroke-width=".8"') +
    dot(16, 10.2, 1.2, '#ffd23d') + dot(18.2, 12.2, 1.2, '#ff4fa3') + dot(16, 14.2, 1.2, '#3dd6ff') + dot(13.8, 12.2, 1.2, '#4fe0a0') +
    hl('M5.4 8.2h3', 1, .6);

  SYMBOLS.dice = path('M12 2.5l8.5 4.3v10.3L12 21.5l-8.5-4.4V6.8z', W) +
    path('M12 11.2l8.5-4.4v10.3L12 21.5z', '#ffe1c4') + path('M3.5 6.8L12 11.2v10.3', 'none', ' stroke-opacity=".35"') +
    path('M12 2.5l8.5 4.3v10.3L12 21.5l-8.5-4.4V6.8z', 'none') +
    ellipse(12, 6.8, 1.6, .9, '#ff4fa3', ' stroke="none"') + dot(6, 11.6, 1, '#8b5cff') + dot(9.4, 16.6, 1, '#8b5cff') +
    dot(14.4, 18.2, 1, '#8b5cff') + dot(16.3, 14.2, 1, '#8b5cff') + dot(18.2, 10.2, 1, '#8b5cff');

  SYMBOLS.rocket = path('M7 13.4l-3.6 1.1-1 3 3.6-.4zM10.6 17l-1.1 3.6-3 1 .4-3.6z', Rd) +
    path('M6.2 16.5c-1.6 1-2.2 3-2.4 4.6 1.6-.2 3.6-.8 4.6-2.4z', F) +
    path('M21.5 2.5c-5.2-.3-9.6 2.4-13 7.3l-2 3.5 4.3 4.3 3.5-2c4.8-3.4 7.6-7.8 7.2-13.1z', W) +
    circle(15.4, 8.6, 2.2, Cy) + path('M21.5 2.5c-1.6-.1-3 .1-4.4.5l3.9 3.9c.4-1.4.6-2.8.5-4.4z', Rd) + hl('M9.2 11.2c1.6-2.8 3.6-4.8 6-6.2', 1);

  SYMBOLS.slot = rect(3, 3, 18, 18, 4.6, '#fff', ' fill-opacity=".16"') +
    rect(5.2, 5.2, 13.6, 13.6, 3, 'none', ' stroke="#cdb0ff" stroke-opacity=".8" stroke-width="1.2" stroke-dasharray="2.4 2.2"') +
    hl('M5.6 3.8h5', 1.2, .45);

  SYMBOLS.picture = rect(2, 3.5, 20, 17, 3, G) + rect(4.6, 6, 14.8, 12, 1.2, Cy) +
    path('M4.6 16.6l4.6-5.6 3.2 3.6 2.2-2.4 4.8 4.8v.6a.4.4 0 0 1-.4.4H5a.4.4 0 0 1-.4-.4z', N, ' stroke-width=".9"') +
    dot(15.6, 9.2, 1.6, '#fff4b8');

  SYMBOLS['double'] = path('M7.2 11.5L4.8 4.4a1.6 1.6 0 0 1 3-1L10.6 10', H) + path('M11.6 9.8l1.8-7a1.6 1.6 0 0 1 3.1.8L15 11', H) +
    path('M6.4 11.4c0-1.4 1.2-2.2 2.6-2.2h5.4a3.5 3.5 0 0 1 3.5 3.5v3.4a5.8 5.8 0 0 1-5.8 5.8h-.4A5.3 5.3 0 0 1 6.4 16.6z', H) +
    path('M6.6 13.5h4.2a1.6 1.6 0 0 0 0-3.2', 'none') + path('M11 14.6c1.4-.8 2.6-.6 3.6.4', 'none', ' stroke-opacity=".35"');

  SYMBOLS.rage = circle(12, 12.5, 9.5, O) +
    bar('M6.6 9l3.6 1.4M17.4 9l-3.6 1.4', INK, 1.5) + dot(8.6, 12.2, 1.2, INK) + dot(15.4, 12.2, 1.2, INK) +
    bar('M9.2 17.4c1.8-1 3.8-1 5.6 0', INK, 1.4) +
    path('M2.8 17.4a2 2 0 0 1 .4-3.2 2 2 0 0 1 3.4.6', S, ' stroke-width=".9"') +
    path('M21.2 17.4a2 2 0 0 0-.4-3.2 2 2 0 0 0-3.4.6', S, ' stroke-width=".9"') + hl('M5.6 8.8a7.4 7.4 0 0 1 3-3.4', 1.1);

  // Poses of the stick figure (pink head, violet limbs).
  SYMBOLS['pose-idle'] = stick([12, 4.6], 'M12 8v6.6M12 9.6l-3.2 4.6M12 9.6l3.2 4.6M12 14.6l-2.8 6.4M12 14.6l2.8 6.4');
  SYMBOLS['pose-wave'] = stick([11, 4.6], 'M11 8v6.6M11 9.6l-3.2 4.6M11 9.6l4.6-1.6 1.4-4.6M11 14.6l-2.8 6.4M11 14.6l2.8 6.4',
    line('M19.6 2.6a3.4 3.4 0 0 1 .8 3.6M21.4 1.6a5.6 5.6 0 0 1 1 5', '#3dd6ff', 1.2));
  SYMBOLS['pose-cheer'] = stick([12, 6.4], 'M12 9.8v5.4M12 10.6l-4-3.4-1.4-4.4M12 10.6l4-3.4 1.4-4.4M12 15.2l-2.8 6.2M12 15.2l2.8 6.2',
    path(twinkle(4, 10.6, 2), '#ffd23d', ' stroke-width=".8"') + path(twinkle(20, 10.6, 2), '#ffd23d', ' stroke-width=".8"'));
  SYMBOLS['pose-point'] = stick([9.4, 4.6], 'M9.4 8v6.6M9.4 9.6l-2.8 4.6M9.4 9.6h6.2M9.4 14.6l-2.8 6.4M9.4 14.6l2.8 6.4',
    path('M17.4 7.4l4 2.2-4 2.2z', '#ff4fa3', ' stroke-width=".9"'));
  SYMBOLS['pose-hero'] = stick([12, 7], 'M12 10.4v5M12 11l-3.4 3 1.8 1M12 11l2.2-4.4.4-3.6M12 15.4l-3.4 5.8M12 15.4l3.4 5.8',
    circle(14.8, 2.8, 1.8, H) + line('M18.2 1.8l1.8-.8M18.6 4.2h2', '#ffab2e', 1.2));
  SYMBOLS['pose-cross'] = stick([12, 4.6], 'M12 8v6.6M12 9.6l-3.2 1.8 5.4 1.4M12 9.6l3.2 1.8-5.4 1.4M12 14.6l-2.8 6.4M12 14.6l2.8 6.4',
    rect(9.2, 3.6, 5.6, 1.8, .8, INK, ' stroke="none"'));
  SYMBOLS['pose-dance'] = stick([13.4, 4.8], 'M13.4 8.2l-1.2 6.2M12.8 10l-4.2-2.2-1.4-3.2M12.8 10l4.4 1.6M12.2 14.4l-1.8 6.6M12.2 14.4l5 2.6 2.2-1.8',
    path('M9.6 13.4l5.2.2 1.8 4.2-7.6-.4z', Pk, ' stroke-width=".9"') + dot(20.2, 6, .9, '#ffd23d') + dot(4.4, 12, .8, '#3dd6ff'));
  SYMBOLS['pose-sit'] = stick([12, 5.4], 'M12 8.8v6M12 10.4l-3.4 3.4 2.6 1.4M12 10.4l3.4 3.4-2.6 1.4M12 14.8l-5.6 2.2 8.8 1.8M12 14.8l5.6 2.2-8.8 1.8',
    line('M4.8 5.4a8 8 0 0 1 2-2.4M19.2 5.4a8 8 0 0 0-2-2.4', '#ffa8d6', 1.2) + ellipse(12, 21, 7.6, 1.2, '#8b5cff', ' stroke="none" fill-opacity=".35"'));

  // ---- Emoji map ---------------------------------------------------------
  // Symbol name -> the code points that turn into it.
  var EMOJI_SOURCES = {
    dna: [0x1F9EC], fist: [0x1F4AA], power: [0x1F44A], crown: [0x1F451], coin: [0x1FA99, 0x1F4B2], egg: [0x1F95A],
    target: [0x1F3AF], star: [0x2B50, 0x1F31F], sparkles: [0x2728], compass: [0x1F9ED], people: [0x1F465],
    family: [0x1F46A], galaxy: [0x1F30C], fire: [0x1F525], flask: [0x1F9EA], alembic: [0x2697],
    lock: [0x1F512, 0x1F510], heart: [0x2764, 0x1F496, 0x1F497], 'heart-green': [0x1F49A], shield: [0x1F6E1],
    chart: [0x1F4CA, 0x1F4C8], paw: [0x1F43E], pack: [0x1F4E6], hourglass: [0x23F3, 0x231B],
    clock: [0x23F1, 0x23F0, 0x1F552], calendar: [0x1F4C5], bubble: [0x1F4AC], dash: [0x1F4A8], card: [0x1F0CF, 0x1F3B4],
    bulb: [0x1F4A1], perfect: [0x1F4AF], tree: [0x1F333, 0x1F332], mountain: [0x26F0, 0x1F3D4], trophy: [0x1F3C6],
    dizzy: [0x1F4AB], medal: [0x1F3C5], 'medal-1': [0x1F947], 'medal-2': [0x1F948], 'medal-3': [0x1F949],
    book: [0x1F4D6], books: [0x1F4DA], bridge: [0x1F309], fog: [0x1F32B], planet: [0x1FA90],
    globe: [0x1F30D, 0x1F30E, 0x1F30F], moon: [0x1F318, 0x1F319], 'moon-dark': [0x1F311], bolt: [0x26A1],
    sword: [0x1F5E1], swords: [0x2694], gift: [0x1F381], search: [0x1F50D, 0x1F50E], warn: [0x26A0], orb: [0x1F52E],
    bag: [0x1F392], drop: [0x1F4A7], 'drop-red': [0x1FA78], check: [0x2705, 0x2714], palette: [0x1F3A8],
    swirl: [0x1F300], clover: [0x1F340], party: [0x1F389, 0x1F38A], person: [0x1F9CD, 0x1F464], 'person-b': [0x1F466],
    'person-g': [0x1F467], tools: [0x1F6E0, 0x1F527], nut: [0x1F529], megaphone: [0x1F4E3, 0x1F4E2], flag: [0x1F6A9],
    'flag-check': [0x1F3C1], leaf: [0x1F33F, 0x1F343], sprout: [0x1F331], temple: [0x1F3DB], tap: [0x1F446],
    ban: [0x1F6AB], noentry: [0x26D4], trash: [0x1F5D1], mail: [0x1F4E8, 0x2709], sleep: [0x1F4A4], sun: [0x2600],
    map: [0x1F5FA], 'dot-green': [0x1F7E2], 'dot-gold': [0x1F7E1], 'dot-white': [0x26AA], 'dot-dark': [0x26AB],
    scroll: [0x1F4DC, 0x1F9FE], clipboard: [0x1F4CB], snow: [0x2744], handshake: [0x1F91D], shirt: [0x1F455],
    plus: [0x2795], rainbow: [0x1F308], question: [0x2753, 0x2754], bags: [0x1F6CD], up: [0x2B06], lure: [0x1F3A3],
    moneybag: [0x1F4B0], telescope: [0x1F52D], pause: [0x23F8], ticket: [0x1F39F, 0x1F3AB], refresh: [0x1F504, 0x1F501],
    pencil: [0x270F, 0x270D], water: [0x1F30A], cactus: [0x1F335], battery: [0x1F50B], ice: [0x1F9CA], ghost: [0x1F47B],
    candle: [0x1F56F], castle: [0x1F3F0], candy: [0x1F36C], cake: [0x1F370], tornado: [0x1F32A], wing: [0x1FABD],
    gem: [0x1F48E], scales: [0x2696], slider: [0x1F39A], 'new': [0x1F195], pin: [0x1F4CC, 0x1F4CD], gamepad: [0x1F3AE],
    dice: [0x1F3B2], rocket: [0x1F680], slot: [0x2B1C], picture: [0x1F5BC], 'double': [0x270C], rage: [0x1F624],
    'pose-idle': [0x1F642], 'pose-wave': [0x1F44B], 'pose-cheer': [0x1F64C], 'pose-point': [0x1F449],
    'pose-hero': [0x270A], 'pose-cross': [0x1F60E], 'pose-dance': [0x1F483], 'pose-sit': [0x1F9D8]
  };
  var EMOJI = {};
  Object.keys(EMOJI_SOURCES).forEach(function (name) {
    EMOJI_SOURCES[name].forEach(function (cp) { EMOJI[String.fromCodePoint(cp)] = name; });
  });

  var has = function (name) { return Object.prototype.hasOwnProperty.call(SYMBOLS, name); };

  // The sprite holds only the symbols in use: each costs the page its parsed
  // drawing for as long as it lives, and a page draws a handful of the 133.
  // A name asked for before the sprite exists is placed when it is made.
  var sprite = null, placed = Object.create(null);
  function symbolNode(name) {
    var holder = document.createElementNS(SVG_NS, 'svg');
    holder.innerHTML = '<symbol id="gi-' + name + '" viewBox="0 0 24 24">' + OUTLINE_OPEN + SYMBOLS[name] + '</g></symbol>';
    return holder.firstChild;
  }
  function useSymbol(name) {
    if (placed[name]) return;
    placed[name] = true;
    if (sprite) sprite.appendChild(symbolNode(name));
  }

  // ---- Public functions --------------------------------------------------
  function gi(name, cls) {
    if (!has(name)) return '';
    useSymbol(name);
    return '<svg class="gi gi-' + name + (cls ? ' ' + cls : '') + '" viewBox="0 0 24 24" aria-hidden="true">' +
      '<use href="#gi-' + name + '"></use></svg>';
  }

  function giData(name) {
    if (!has(name)) return '';
    return 'data:image/svg+xml,' + encodeURIComponent('<svg xmlns="' + SVG_NS + '" viewBox="0 0 24 24"><defs>' + DEFS +
      '</defs>' + OUTLINE_OPEN + SYMBOLS[name] + '</g></svg>');
  }

  // Longest keys first so that a longer key is never cut by a shorter one;
  // U+FE0F after a key is swallowed with it.
  var escapeKey = function (k) { return k.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'); };
  var KEY_SOURCE = '(' + Object.keys(EMOJI).sort(function (a, b) { return b.length - a.length; })
    .map(escapeKey).join('|') + ')\uFE0F?';
  var HAS_EMOJI = new RegExp(KEY_SOURCE, 'u');
  var SKIP = '#chat, #chat-fab, .rx, [data-emoji], textarea, select, option, script, style, svg, [contenteditable]';

  function symbolElement(name) {
    useSymbol(name);
    var svg = document.createElementNS(SVG_NS, 'svg');
    svg.setAttribute('class', 'gi gi-' + name);
    svg.setAttribute('viewBox', '0 0 24 24');
    svg.setAttribute('aria-hidden', 'true');
    var use = document.createElementNS(SVG_NS, 'use');
    use.setAttribute('href', '#gi-' + name);
    svg.appendChild(use);
    return svg;
  }

  function swapText(node) {
    var text = node.nodeValue;
    if (!text || !HAS_EMOJI.test(text)) return;
    var parent = node.parentElement;
    if (!parent || parent.closest(SKIP)) return;
    var pieces = document.createDocumentFragment(), pattern = new RegExp(KEY_SOURCE, 'gu'), last = 0, m;
    while ((m = pattern.exec(text)) !== null) {
      if (m.index > last) pieces.appendChild(document.createTextNode(text.slice(last, m.index)));
      pieces.appendChild(symbolElement(EMOJI[m[1]]));
      last = pattern.lastIndex;
    }
    if (last < text.length) pieces.appendChild(document.createTextNode(text.slice(last)));
    parent.replaceChild(pieces, node);
  }

  function swapElement(el) {
    if (el.closest(SKIP)) return;
    var walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT), found = [], t;
    while ((t = walker.nextNode())) if (HAS_EMOJI.test(t.nodeValue)) found.push(t);
    found.forEach(swapText);
  }

  function giSwap(node) {
    if (!node) return;
    if (node.nodeType === 3) swapText(node);
    else if (node.nodeType === 1) swapElement(node);
  }

  window.gi = gi;
  window.giData = giData;
  window.giSwap = giSwap;

  // ---- Start-up ----------------------------------------------------------
  function start() {
    sprite = document.createElementNS(SVG_NS, 'svg');
    sprite.setAttribute('id', 'gi-sprite');
    sprite.setAttribute('width', '0');
    sprite.setAttribute('height', '0');
    sprite.setAttribute('style', 'position:absolute;width:0;height:0;overflow:hidden');
    sprite.setAttribute('aria-hidden', 'true');
    sprite.innerHTML = '<defs>' + DEFS + '</defs>';
    Object.keys(placed).forEach(function (name) { sprite.appendChild(symbolNode(name)); });
    document.body.insertBefore(sprite, document.body.firstChild);

    ['lock', 'paw', 'snow', 'person'].forEach(function (name) {
      document.documentElement.style.setProperty('--gi-' + name, 'url("' + giData(name) + '")');
    });

    // Only added nodes and changed text are looked at, never the whole page again.
    new MutationObserver(function (records) {
      records.forEach(function (r) {
        if (r.type === 'characterData') {
          if (r.target.isConnected) swapText(r.target);
          return;
        }
        r.addedNodes.forEach(function (n) { if (n.isConnected) giSwap(n); });
      });
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
    giSwap(document.body);
  }

  if (document.body) start();
  else document.addEventListener('DOMContentLoaded', start);
})();
