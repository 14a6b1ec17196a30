// The product's brand marks, drawn as SVG text: the word mark (the name set in
// Fredoka Bold and turned into outlines) and the square emblem used for the
// window icon and the packaging icons.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const opentype = require('opentype.js');

const INK = '#2a1458';

// Concave four-pointed twinkle centred on (x, y).
export function twinkle(x, y, r) {
  const f = (n) => +n.toFixed(2);
  return `M${f(x)} ${f(y - r)}Q${f(x)} ${f(y)} ${f(x + r)} ${f(y)}Q${f(x)} ${f(y)} ${f(x)} ${f(y + r)}` +
    `Q${f(x)} ${f(y)} ${f(x - r)} ${f(y)}Q${f(x)} ${f(y)} ${f(x)} ${f(y - r)}Z`;
}

// Outline path of `text` with its bounding box, the glyphs placed so that the
// box is centred on (cx, cy).
function outline(font, text, size, cx, cy) {
  const probe = font.getPath(text, 0, 0, size).getBoundingBox();
  const x = cx - (probe.x1 + probe.x2) / 2;
  const y = cy - (probe.y1 + probe.y2) / 2;
  const p = font.getPath(text, x, y, size);
  return { d: p.toPathData(1), box: p.getBoundingBox() };
}

// Warm letter fill and the layered dark outline, shared by word mark and emblem.
const LETTER_DEFS = `
  <linearGradient id="fill" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffd27a"/><stop offset=".38" stop-color="#ff8a3d"/>
    <stop offset=".72" stop-color="#ff4fa3"/><stop offset="1" stop-color="#b23bd6"/>
  </linearGradient>
  <linearGradient id="gloss" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#fff" stop-opacity=".6"/><stop offset=".5" stop-color="#fff" stop-opacity=".08"/>
    <stop offset=".5" stop-color="#fff" stop-opacity="0"/>
  </linearGradient>`;

function letters(d, box, stroke) {
  return `
  <path d="${d}" fill="#12072e" fill-opacity=".55" stroke="#12072e" stroke-opacity=".55" stroke-width="${stroke * 1.15}" stroke-linejoin="round" transform="translate(0 ${stroke * .55})"/>
  <path d="${d}" fill="${INK}" stroke="${INK}" stroke-width="${stroke}" stroke-linejoin="round"/>
  <path d="${d}" fill="none" stroke="#ffb0d8" stroke-width="${stroke * .32}" stroke-linejoin="round"/>
  <path d="${d}" fill="url(#fill)"/>
  <clipPath id="lettersClip"><path d="${d}"/></clipPath>
  <rect x="${box.x1}" y="${box.y1}" width="${box.x2 - box.x1}" height="${box.y2 - box.y1}" fill="url(#gloss)" clip-path="url(#lettersClip)"/>`;
}

export function loadFont(file) {
  return opentype.loadSync(file);
}

// 1325 x 275 word mark of the name "Valdora".
export function wordmark(font) {
  const W = 1325, H = 275;
  const { d, box } = outline(font, 'Valdora', 296, W / 2, H / 2 + 4);
  const r = (n) => Math.round(n);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
<defs>${LETTER_DEFS}
  <radialGradient id="spark"><stop offset="0" stop-color="#fff"/><stop offset=".45" stop-color="#bdf7ff"/><stop offset="1" stop-color="#3dd6ff"/></radialGradient>
</defs>${letters(d, box, 22)}
  <path d="${twinkle(r(box.x2) - 8, r(box.y1) + 6, 30)}" fill="url(#spark)" stroke="${INK}" stroke-width="5" stroke-linejoin="round"/>
</svg>
`;
}

// The square emblem: a night-violet tile with a glowing "V" and a twinkle.
// Drawn on a 512 grid; rasterised to every icon size.
export function emblem(font) {
  const { d, box } = outline(font, 'V', 370, 256, 272);
  return `<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
<defs>${LETTER_DEFS}
  <linearGradient id="tile" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#5b36b0"/><stop offset=".55" stop-color="#2c1763"/><stop offset="1" stop-color="#170d33"/>
  </linearGradient>
  <radialGradient id="halo" cx=".5" cy=".55" r=".5">
    <stop offset="0" stop-color="#ff4fa3" stop-opacity=".75"/><stop offset=".55" stop-color="#8b5cff" stop-opacity=".35"/>
    <stop offset="1" stop-color="#8b5cff" stop-opacity="0"/>
  </radialGradient>
  <radialGradient id="spark"><stop offset="0" stop-color="#fff"/><stop offset=".45" stop-color="#bdf7ff"/><stop offset="1" stop-color="#3dd6ff"/></radialGradient>
  <clipPath id="tileClip"><rect x="16" y="16" width="480" height="480" rx="112"/></clipPath>
</defs>
  <rect x="16" y="16" width="480" height="480" rx="112" fill="url(#tile)"/>
  <g clip-path="url(#tileClip)">
    <circle cx="256" cy="290" r="250" fill="url(#halo)"/>
    <path d="M16 420 Q130 370 250 410 T496 392 V496 H16z" fill="#170d33" fill-opacity=".55"/>
  </g>
  <rect x="24" y="24" width="464" height="464" rx="104" fill="none" stroke="#cdb0ff" stroke-opacity=".35" stroke-width="8"/>
${letters(d, box, 34)}
  <path d="${twinkle(396, 118, 58)}" fill="url(#spark)" stroke="${INK}" stroke-width="9" stroke-linejoin="round"/>
</svg>
`;
}
