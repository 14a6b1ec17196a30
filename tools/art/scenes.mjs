// The launcher's pictures, drawn as SVG text: the hero background (1600 x 900)
// and the three news pictures (720 x 300). Everything random comes from a
// seeded generator, so a run always draws the same pictures.
import { twinkle } from './brand.mjs';

const f = (n) => +n.toFixed(1);

// Small seeded generator (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// A mountain ridge across the width: midpoint displacement between fixed ends.
// Gives the outline closed down to the bottom edge, and the ridge height at x.
function ridgeLine(rnd, width, height, base, amplitude, roughness = .55, levels = 7) {
  let pts = [base - rnd() * amplitude, base - rnd() * amplitude];
  let spread = amplitude;
  for (let l = 0; l < levels; l++) {
    const next = [];
    for (let i = 0; i < pts.length - 1; i++) {
      next.push(pts[i], (pts[i] + pts[i + 1]) / 2 + (rnd() - .5) * spread);
    }
    next.push(pts[pts.length - 1]);
    pts = next;
    spread *= roughness;
  }
  const step = width / (pts.length - 1);
  return {
    d: `M0 ${height}` + pts.map((y, i) => `L${f(i * step)} ${f(y)}`).join('') + `L${width} ${height}Z`,
    at: (x) => pts[Math.max(0, Math.min(pts.length - 1, Math.round(x / step)))],
  };
}

function ridge(rnd, width, height, base, amplitude, roughness, levels) {
  return ridgeLine(rnd, width, height, base, amplitude, roughness, levels).d;
}

// Pointed fir silhouettes standing on a ridge between x0 and x1.
function firs(rnd, line, x0, x1, count, size, fill) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = x0 + rnd() * (x1 - x0), y = line.at(x) + 4, h = size * (.6 + rnd() * .8), w = h * .32;
    out += `<path d="M${f(x - w)} ${f(y)}L${f(x)} ${f(y - h)}L${f(x + w)} ${f(y)}Z" fill="${fill}"/>`;
  }
  return out;
}

function stars(rnd, count, width, maxY, tint = ['#ffffff', '#dfe4ff', '#ffe7c7', '#bdf7ff']) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = rnd() * width, y = Math.pow(rnd(), 1.3) * maxY;
    const r = rnd() < .08 ? 1.6 + rnd() : .5 + rnd() * .9;
    out += `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}" fill="${tint[i % tint.length]}" opacity="${f(.35 + rnd() * .65)}"/>`;
  }
  return out;
}

function sparkles(rnd, count, x0, y0, w, h, size) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = x0 + rnd() * w, y = y0 + rnd() * h, r = size * (.5 + rnd() * .7);
    out += `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r * .9)}" fill="#fff" opacity=".35" filter="url(#blur6)"/>` +
      `<path d="${twinkle(x, y, r)}" fill="#fff"/>`;
  }
  return out;
}

function fireflies(rnd, count, x0, y0, w, h) {
  let out = '';
  for (let i = 0; i < count; i++) {
    const x = x0 + rnd() * w, y = y0 + rnd() * h, r = 1.2 + rnd() * 2;
    const c = rnd() < .7 ? '#ffd23d' : '#7ee6ff';
    out += `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r * 3)}" fill="${c}" opacity=".35" filter="url(#blur6)"/>` +
      `<circle cx="${f(x)}" cy="${f(y)}" r="${f(r)}" fill="#fff8d0"/>`;
  }
  return out;
}

// Blur filters and the gradients shared by the pictures.
const COMMON_DEFS = `
  <filter id="blur6" x="-100%" y="-100%" width="300%" height="300%"><feGaussianBlur stdDeviation="6"/></filter>
  <filter id="blur14" x="-60%" y="-60%" width="220%" height="220%"><feGaussianBlur stdDeviation="14"/></filter>
  <filter id="blur30" x="-60%" y="-60%" width="220%" height="220%"><feGaussianBlur stdDeviation="30"/></filter>
  <filter id="blur60" x="-60%" y="-60%" width="220%" height="220%"><feGaussianBlur stdDeviation="60"/></filter>
  <radialGradient id="moon" cx=".42" cy=".38" r=".7">
    <stop offset="0" stop-color="#fffaf0"/><stop offset=".55" stop-color="#ffe1c4"/><stop offset="1" stop-color="#f7a6c8"/>
  </radialGradient>
  <linearGradient id="crystalC" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#e6fdff"/><stop offset=".45" stop-color="#3dd6ff"/><stop offset="1" stop-color="#5b33d6"/>
  </linearGradient>
  <linearGradient id="crystalP" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="#ffe0f0"/><stop offset=".45" stop-color="#ff4fa3"/><stop offset="1" stop-color="#5b33d6"/>
  </linearGradient>
  <linearGradient id="rock" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#6a44c8"/><stop offset=".5" stop-color="#3a2474"/><stop offset="1" stop-color="#1d0f44" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="grass" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#9dffd0"/><stop offset="1" stop-color="#1fa86e"/>
  </linearGradient>
  <linearGradient id="roof" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffa8d6"/><stop offset=".6" stop-color="#ff4fa3"/><stop offset="1" stop-color="#8b2a8f"/>
  </linearGradient>
  <linearGradient id="stone" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#2a1660"/><stop offset=".4" stop-color="#4a2c94"/><stop offset=".7" stop-color="#33207a"/><stop offset="1" stop-color="#1d0f44"/>
  </linearGradient>
  <linearGradient id="beam" x1="0" y1="1" x2="0" y2="0">
    <stop offset="0" stop-color="#fff" stop-opacity=".5"/><stop offset="1" stop-color="#fff" stop-opacity="0"/>
  </linearGradient>`;

// A cluster of glowing crystals standing on (x, y).
function crystals(rnd, x, y, scale, fills = ['crystalC', 'crystalP']) {
  let glow = '', body = '';
  const n = 5;
  for (let i = 0; i < n; i++) {
    const h = scale * (40 + rnd() * 70) * (i === 2 ? 1.5 : 1);
    const w = scale * (12 + rnd() * 10);
    const cx = x + (i - (n - 1) / 2) * scale * 16 + (rnd() - .5) * 6 * scale;
    const lean = (i - (n - 1) / 2) * scale * 9;
    const fill = fills[(i + (rnd() < .5 ? 0 : 1)) % fills.length];
    const tip = [cx + lean, y - h], l = [cx - w / 2, y - h * .22], r = [cx + w / 2, y - h * .22];
    body += `<path d="M${f(cx - w / 2)} ${y}L${f(l[0])} ${f(l[1])}L${f(tip[0])} ${f(tip[1])}L${f(r[0])} ${f(r[1])}L${f(cx + w / 2)} ${y}Z" ` +
      `fill="url(#${fill})" stroke="#fff" stroke-opacity=".35" stroke-width="${f(1.2 * scale)}" stroke-linejoin="round"/>` +
      `<path d="M${f(cx)} ${y}L${f(cx + (tip[0] - cx) * .2)} ${f(l[1])}L${f(tip[0])} ${f(tip[1])}" fill="none" stroke="#fff" stroke-opacity=".55" stroke-width="${f(1.4 * scale)}"/>`;
    glow += `<ellipse cx="${f(cx + lean / 2)}" cy="${f(y - h / 2)}" rx="${f(w * 1.6)}" ry="${f(h * .7)}" fill="${fill === 'crystalC' ? '#3dd6ff' : '#ff4fa3'}" opacity=".45"/>`;
  }
  return `<g filter="url(#blur14)">${glow}</g>${body}`;
}

// A floating island: grassy top, rock hanging below, its own soft glow.
function island(rnd, cx, cy, w) {
  const h = w * .75;
  let rock = `M${f(cx - w / 2)} ${f(cy)}`;
  const n = 9;
  for (let i = 1; i < n; i++) {
    const t = i / n, x = cx - w / 2 + t * w;
    const depth = Math.sin(Math.PI * t) * h * (.6 + rnd() * .5);
    rock += `L${f(x)} ${f(cy + depth)}`;
  }
  rock += `L${f(cx + w / 2)} ${f(cy)}Z`;
  const vines = [.25, .55, .7].map((t) => {
    const x = cx - w / 2 + t * w, len = h * (.3 + rnd() * .3);
    return `<path d="M${f(x)} ${f(cy + 4)}q${f(-4)} ${f(len / 2)} ${f(2)} ${f(len)}" stroke="#4fe0a0" stroke-opacity=".7" stroke-width="${f(w / 90)}" fill="none"/>`;
  }).join('');
  return `<ellipse cx="${cx}" cy="${f(cy + h * .3)}" rx="${f(w * .7)}" ry="${f(h * .5)}" fill="#8b5cff" opacity=".35" filter="url(#blur30)"/>` +
    `<path d="${rock}" fill="url(#rock)"/>` + vines +
    `<ellipse cx="${cx}" cy="${cy}" rx="${f(w / 2 + 2)}" ry="${f(w / 12)}" fill="url(#grass)"/>` +
    `<ellipse cx="${f(cx - w * .1)}" cy="${f(cy - w / 40)}" rx="${f(w / 3.2)}" ry="${f(w / 40)}" fill="#dfffee" opacity=".45"/>`;
}

// A castle keep with side towers; (x, y) is the middle of its base.
function castle(x, y, s) {
  const tower = (cx, top, w, roofH, windows) => {
    let out = `<rect x="${f(cx - w / 2)}" y="${f(top)}" width="${f(w)}" height="${f(y - top)}" fill="url(#stone)"/>` +
      `<path d="M${f(cx - w / 2 - 6 * s)} ${f(top + 2)}L${f(cx)} ${f(top - roofH)}L${f(cx + w / 2 + 6 * s)} ${f(top + 2)}Z" fill="url(#roof)"/>` +
      `<path d="M${f(cx)} ${f(top - roofH)}v${f(-22 * s)}" stroke="#dfe4f2" stroke-width="${f(2 * s)}"/>` +
      `<path d="M${f(cx + 1)} ${f(top - roofH - 22 * s)}l${f(18 * s)} ${f(6 * s)}l${f(-18 * s)} ${f(6 * s)}Z" fill="#3dd6ff"/>`;
    windows.forEach(([wy, ww]) => {
      out += `<rect x="${f(cx - ww / 2)}" y="${f(wy)}" width="${f(ww)}" height="${f(ww * 1.7)}" rx="${f(ww / 2)}" fill="#ffc35c" opacity=".55" filter="url(#blur6)"/>` +
        `<rect x="${f(cx - ww / 2)}" y="${f(wy)}" width="${f(ww)}" height="${f(ww * 1.7)}" rx="${f(ww / 2)}" fill="#ffe6a0"/>`;
    });
    return out;
  };
  const wallTop = y - 70 * s;
  let crenels = '';
  for (let cx = x - 110 * s; cx < x + 110 * s; cx += 16 * s) {
    crenels += `<rect x="${f(cx)}" y="${f(wallTop - 9 * s)}" width="${f(9 * s)}" height="${f(10 * s)}" fill="#3a2474"/>`;
  }
  return `<ellipse cx="${x}" cy="${f(y - 150 * s)}" rx="${f(190 * s)}" ry="${f(200 * s)}" fill="#ff7ab8" opacity=".22" filter="url(#blur60)"/>` +
    crenels + `<rect x="${f(x - 112 * s)}" y="${f(wallTop)}" width="${f(224 * s)}" height="${f(70 * s)}" fill="url(#stone)"/>` +
    tower(x - 95 * s, y - 165 * s, 40 * s, 70 * s, [[y - 135 * s, 9 * s], [y - 95 * s, 9 * s]]) +
    tower(x + 95 * s, y - 185 * s, 44 * s, 78 * s, [[y - 150 * s, 10 * s], [y - 105 * s, 10 * s]]) +
    tower(x, y - 300 * s, 62 * s, 120 * s, [[y - 265 * s, 13 * s], [y - 200 * s, 13 * s], [y - 135 * s, 13 * s]]) +
    `<path d="M${f(x - 16 * s)} ${y}v${f(-26 * s)}a${f(16 * s)} ${f(16 * s)} 0 0 1 ${f(32 * s)} 0v${f(26 * s)}z" fill="#ffc35c" opacity=".9"/>`;
}

export function hero(font) {
  const W = 1600, H = 900, rnd = random(7);
  const ridgeHaze = ridge(random(10), W, H, 600, 260, .6);
  const ridgeFar = ridge(random(11), W, H, 650, 200, .58);
  const mid = ridgeLine(random(12), W, H, 720, 120, .5);
  const ridgeNear = ridge(random(13), W, H, 830, 80, .5);
  void font;
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${W}" height="${H}" viewBox="0 0 ${W} ${H}">
<defs>${COMMON_DEFS}
  <linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0b0520"/><stop offset=".35" stop-color="#1d0d4a"/><stop offset=".58" stop-color="#3d1a7a"/>
    <stop offset=".7" stop-color="#8a3596"/><stop offset=".78" stop-color="#d9538f"/><stop offset="1" stop-color="#2a1458"/>
  </linearGradient>
  <linearGradient id="aurora" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#3dd6ff" stop-opacity="0"/><stop offset=".3" stop-color="#3dd6ff"/><stop offset=".6" stop-color="#a470ff"/>
    <stop offset=".85" stop-color="#ff4fa3"/><stop offset="1" stop-color="#ff4fa3" stop-opacity="0"/>
  </linearGradient>
  <linearGradient id="far" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#5a2d9c"/><stop offset=".35" stop-color="#351a73"/></linearGradient>
  <linearGradient id="mid" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3a1d7c"/><stop offset=".3" stop-color="#23104f"/></linearGradient>
  <linearGradient id="near" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#22104c"/><stop offset=".4" stop-color="#120828"/></linearGradient>
  <linearGradient id="river" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffb3d9" stop-opacity=".8"/><stop offset="1" stop-color="#8b5cff" stop-opacity=".15"/>
  </linearGradient>
</defs>
<rect width="${W}" height="${H}" fill="url(#sky)"/>
<ellipse cx="1150" cy="600" rx="720" ry="260" fill="#ff5fa0" opacity=".5" filter="url(#blur60)"/>
<ellipse cx="1350" cy="200" rx="380" ry="220" fill="#5b7bff" opacity=".18" filter="url(#blur60)"/>
${stars(rnd, 320, W, 640)}
${sparkles(rnd, 10, 700, 40, 880, 400, 7)}
<g filter="url(#blur30)" opacity=".35">
  <path d="M620 260C820 140 1000 300 1180 200S1500 120 1640 190" stroke="url(#aurora)" stroke-width="70" fill="none"/>
  <path d="M760 340C960 250 1120 380 1300 300S1540 250 1640 300" stroke="url(#aurora)" stroke-width="40" fill="none"/>
</g>
<circle cx="1240" cy="230" r="190" fill="#ffd9b0" opacity=".35" filter="url(#blur60)"/>
<circle cx="1240" cy="230" r="128" fill="url(#moon)"/>
<g fill="#e89cbf" opacity=".35"><circle cx="1200" cy="200" r="22"/><circle cx="1282" cy="270" r="16"/><circle cx="1265" cy="180" r="9"/><circle cx="1190" cy="288" r="11"/></g>
<g transform="rotate(-18 1490 120)">
  <ellipse cx="1490" cy="120" rx="62" ry="14" fill="none" stroke="#bdf7ff" stroke-opacity=".8" stroke-width="5"/>
  <circle cx="1490" cy="120" r="30" fill="#a470ff"/>
  <path d="M1428 120a62 14 0 0 0 124 0" fill="none" stroke="#bdf7ff" stroke-width="5"/>
</g>
${island(random(21), 930, 330, 120)}
${island(random(22), 1530, 360, 90)}
<path d="${ridgeHaze}" fill="#9a4aa8" opacity=".45"/>
<path d="${ridgeFar}" fill="url(#far)"/>
<ellipse cx="1000" cy="640" rx="900" ry="60" fill="#ffb3d9" opacity=".18" filter="url(#blur30)"/>
<path d="${mid.d}" fill="url(#mid)"/>
${firs(random(14), mid, 0, W, 70, 46, '#1f0e48')}
${island(random(23), 1390, 470, 230)}
${castle(1390, 470, .62)}
<ellipse cx="900" cy="740" rx="800" ry="50" fill="#e0c8ff" opacity=".12" filter="url(#blur30)"/>
<path d="${ridgeNear}" fill="url(#near)"/>
${crystals(random(31), 1470, 880, 1.3)}
${crystals(random(32), 980, 890, .8, ['crystalP', 'crystalC'])}
${fireflies(rnd, 36, 820, 560, 760, 320)}
</svg>
`;
}

// --- News pictures (720 x 300) ---------------------------------------------

const NEWS_W = 720, NEWS_H = 300;

function frame(defs, body) {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${NEWS_W}" height="${NEWS_H}" viewBox="0 0 ${NEWS_W} ${NEWS_H}">
<defs>${COMMON_DEFS}${defs}</defs>
${body}
</svg>
`;
}

// The launcher on a PC: a monitor on a desk showing the launcher screen.
export function newsLauncher(font) {
  const rnd = random(41);
  const name = font.getPath('Valdora', 0, 0, 40);
  const box = name.getBoundingBox();
  const sx = 252, sy = 54, sw = 216, sh = 128; // screen area
  const wm = font.getPath('Valdora', sx + 14 - box.x1 * .55, sy + 14 - box.y1 * .55, 40 * .55).toPathData(1);
  return frame(`
  <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#140a35"/><stop offset=".7" stop-color="#3a1a78"/><stop offset="1" stop-color="#5b2a8f"/>
  </linearGradient>
  <linearGradient id="screenSky" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1d0d4a"/><stop offset=".6" stop-color="#7a2f8f"/><stop offset="1" stop-color="#d9538f"/>
  </linearGradient>
  <linearGradient id="shade" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#170d33" stop-opacity=".95"/><stop offset=".6" stop-color="#170d33" stop-opacity=".2"/>
  </linearGradient>
  <linearGradient id="play" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#ff8a3d"/><stop offset=".52" stop-color="#ff4fa3"/><stop offset="1" stop-color="#8b5cff"/>
  </linearGradient>
  <linearGradient id="letters" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#ffd27a"/><stop offset=".5" stop-color="#ff8a3d"/><stop offset="1" stop-color="#ff4fa3"/>
  </linearGradient>
  <linearGradient id="desk" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#2c1763"/><stop offset="1" stop-color="#120828"/></linearGradient>
  <clipPath id="screen"><rect x="${sx}" y="${sy}" width="${sw}" height="${sh}" rx="4"/></clipPath>`,
  `<rect width="${NEWS_W}" height="${NEWS_H}" fill="url(#bg)"/>
${stars(rnd, 90, NEWS_W, 200)}
<ellipse cx="360" cy="130" rx="250" ry="120" fill="#ff4fa3" opacity=".35" filter="url(#blur60)"/>
<ellipse cx="360" cy="120" rx="170" ry="90" fill="#8b5cff" opacity=".45" filter="url(#blur30)"/>
${sparkles(rnd, 7, 60, 30, 600, 160, 6)}
<path d="M0 244H720V300H0z" fill="url(#desk)"/>
<path d="M0 244H720" stroke="#a470ff" stroke-opacity=".5" stroke-width="2"/>
<path d="M338 200h44l8 38h-60z" fill="#2a1660"/>
<ellipse cx="360" cy="242" rx="58" ry="7" fill="#3a2474"/>
<rect x="${sx - 12}" y="${sy - 12}" width="${sw + 24}" height="${sh + 30}" rx="12" fill="#0e0826" stroke="#6a44c8" stroke-width="2"/>
<g clip-path="url(#screen)">
  <rect x="${sx}" y="${sy}" width="${sw}" height="${sh}" fill="url(#screenSky)"/>
  <circle cx="${sx + 170}" cy="${sy + 34}" r="16" fill="url(#moon)"/>
  <path d="M${sx} ${sy + sh}L${sx + 40} ${sy + 92}L${sx + 80} ${sy + 108}L${sx + 130} ${sy + 80}L${sx + 170} ${sy + 100}L${sx + sw} ${sy + 86}V${sy + sh}Z" fill="#2b145f"/>
  <path d="M${sx + 150} ${sy + 88}v-26l7-10 7 10v26z" fill="#4a2c94"/><path d="M${sx + 150} ${sy + 62}l7-14 7 14z" fill="url(#roof)"/>
  <rect x="${sx}" y="${sy}" width="${sw}" height="${sh}" fill="url(#shade)"/>
  <rect x="${sx}" y="${sy}" width="${sw}" height="8" fill="#0e0826" opacity=".7"/>
  <path d="${wm}" fill="url(#letters)" stroke="#2a1458" stroke-width="1.2"/>
  <rect x="${sx + 14}" y="${sy + 44}" width="70" height="3" rx="1.5" fill="#e4dafc" opacity=".6"/>
  <rect x="${sx + 14}" y="${sy + 50}" width="52" height="3" rx="1.5" fill="#e4dafc" opacity=".45"/>
  ${[0, 1, 2].map((i) => `<rect x="${sx + 12 + i * 40}" y="${sy + 84}" width="36" height="34" rx="4" fill="#1d0e46" stroke="#cdb0ff" stroke-opacity=".35"/>` +
    `<rect x="${sx + 12 + i * 40}" y="${sy + 84}" width="36" height="14" rx="4" fill="${['#8b5cff', '#ff4fa3', '#3dd6ff'][i]}" opacity=".8"/>`).join('')}
  <rect x="${sx + 140}" y="${sy + 70}" width="68" height="52" rx="6" fill="#170d33" opacity=".85" stroke="#cdb0ff" stroke-opacity=".3"/>
  <circle cx="${sx + 148}" cy="${sy + 79}" r="2.4" fill="#4dffa6"/>
  <rect x="${sx + 154}" y="${sy + 77.5}" width="40" height="3" rx="1.5" fill="#b9a9e6"/>
  <rect x="${sx + 146}" y="${sy + 88}" width="56" height="20" rx="6" fill="url(#play)"/>
  <path d="M${sx + 171} ${sy + 93}v10l8-5z" fill="#fff"/>
</g>
<rect x="${sx}" y="${sy}" width="${sw}" height="${sh}" rx="4" fill="none" stroke="#fff" stroke-opacity=".12"/>
<circle cx="360" cy="${sy + sh + 9}" r="2.5" fill="#4dffa6"/>
<path d="M214 276l22-20h248l22 20z" fill="#241255" stroke="#6a44c8" stroke-width="1.5"/>
${[0, 1, 2].map((r) => Array.from({ length: 14 }, (_, k) => {
    const y = 259 + r * 5.5, inset = 20 - r * 7, x = 238 - inset * 0 + k * 17.2 - r * 6;
    return `<rect x="${f(x + inset * 0)}" y="${f(y)}" width="13" height="3.6" rx="1" fill="#8b5cff" opacity="${r === 1 && k > 4 && k < 9 ? .95 : .55}"/>`;
  }).join('')).join('')}
<ellipse cx="548" cy="266" rx="14" ry="9" fill="#2c1763" stroke="#3dd6ff" stroke-opacity=".7" stroke-width="1.5"/>
${crystals(random(42), 90, 246, .55)}
${crystals(random(43), 640, 246, .45, ['crystalP', 'crystalC'])}`);
}

// A tower to climb: a tall spire with a glowing stair winding up to the clouds.
export function newsTower() {
  const rnd = random(51);
  const cx = 360, base = 300, top = 74;
  const halfW = (y) => 58 - (base - y) / (base - top) * 26;
  // Stair segments zig-zag across the front, one per floor.
  let stair = '', floors = '', windows = '';
  const floorsN = 7;
  for (let i = 0; i < floorsN; i++) {
    const y0 = base - 12 - i * 30, y1 = y0 - 30;
    const w0 = halfW(y0), w1 = halfW(y1);
    const left = i % 2 === 0;
    const xa = left ? cx - w0 : cx + w0, xb = left ? cx + w1 : cx - w1;
    stair += `M${f(xa)} ${f(y0)}L${f(xb)} ${f(y1)}`;
    floors += `<path d="M${f(cx - w1 - 4)} ${f(y1)}H${f(cx + w1 + 4)}" stroke="#cdb0ff" stroke-opacity=".35" stroke-width="2"/>`;
    windows += `<rect x="${f(cx + (left ? 18 : -26) * (w0 / 58))}" y="${f(y0 - 22)}" width="8" height="12" rx="4" fill="#ffe6a0"/>`;
  }
  const body = `M${cx - 58} ${base}L${cx - halfW(top)} ${top}H${cx + halfW(top)}L${cx + 58} ${base}Z`;
  return frame(`
  <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0f0730"/><stop offset=".55" stop-color="#35197a"/><stop offset=".85" stop-color="#b2448c"/><stop offset="1" stop-color="#ff7a8a"/>
  </linearGradient>
  <linearGradient id="towerStone" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="#1d0f44"/><stop offset=".35" stop-color="#5a3aa8"/><stop offset=".6" stop-color="#3e2684"/><stop offset="1" stop-color="#180a3a"/>
  </linearGradient>
  <linearGradient id="stairGlow" x1="0" y1="1" x2="0" y2="0">
    <stop offset="0" stop-color="#ffc35c"/><stop offset=".6" stop-color="#ff4fa3"/><stop offset="1" stop-color="#3dd6ff"/>
  </linearGradient>`,
  `<rect width="${NEWS_W}" height="${NEWS_H}" fill="url(#bg)"/>
${stars(rnd, 110, NEWS_W, 190)}
<circle cx="150" cy="80" r="70" fill="#ffd9b0" opacity=".3" filter="url(#blur30)"/>
<circle cx="150" cy="80" r="40" fill="url(#moon)"/>
<circle cx="360" cy="40" r="90" fill="#3dd6ff" opacity=".35" filter="url(#blur30)"/>
<path d="M346 0L352 40H368L374 0Z" fill="url(#beam)" transform="rotate(180 360 20)" opacity=".8"/>
<path d="${ridge(random(52), NEWS_W, NEWS_H, 250, 60)}" fill="#2b145f" opacity=".9"/>
${island(random(53), 140, 190, 90)}
${island(random(54), 590, 150, 110)}
<g filter="url(#blur14)" opacity=".55">
  <ellipse cx="200" cy="240" rx="200" ry="26" fill="#f3e8ff"/><ellipse cx="560" cy="228" rx="220" ry="24" fill="#f3e8ff"/>
</g>
<ellipse cx="360" cy="170" rx="110" ry="150" fill="#ff4fa3" opacity=".3" filter="url(#blur30)"/>
<path d="${body}" fill="url(#towerStone)"/>
${floors}${windows}
<path d="${stair}" stroke="#ffc35c" stroke-opacity=".6" stroke-width="9" fill="none" filter="url(#blur6)"/>
<path d="${stair}" stroke="url(#stairGlow)" stroke-width="4" fill="none" stroke-linecap="round"/>
<path d="M${cx - 40} ${top}L${cx} ${top - 44}L${cx + 40} ${top}Z" fill="url(#roof)"/>
<path d="M${cx - 9} ${top - 38}L${cx} ${top - 64}L${cx + 9} ${top - 38}L${cx} ${top - 30}Z" fill="url(#crystalC)" stroke="#fff" stroke-opacity=".5"/>
<g filter="url(#blur14)" opacity=".7">
  <ellipse cx="330" cy="292" rx="180" ry="20" fill="#f3e8ff"/><ellipse cx="640" cy="280" rx="120" ry="16" fill="#f3e8ff"/>
</g>
<g transform="translate(${cx - 42} ${base - 58})">
  <circle cx="0" cy="-14" r="4" fill="#ff4fa3"/><path d="M0-10v9M0-7l-5 5M0-7l5-3M0-1l-4 7M0-1l5 6" stroke="#8b5cff" stroke-width="2.6" stroke-linecap="round" fill="none"/>
</g>
${sparkles(rnd, 8, 40, 20, 640, 160, 6)}`);
}

// One colosseum seen from a little above: the far inner wall with its seat
// rows, the arena floor, then the outer front wall with three tiers of arches.
function colosseum(cx, cy, rx, ry, wall, lit) {
  const rimY = cy - wall;
  const frontY = (x) => cy + ry * Math.sqrt(Math.max(0, 1 - ((x - cx) / rx) ** 2));
  const step = rx / 30;
  let front = `M${f(cx - rx)} ${f(rimY)}`;
  for (let x = cx - rx; x <= cx + rx + .01; x += step) front += `L${f(x)} ${f(frontY(x) - wall)}`;
  for (let x = cx + rx; x >= cx - rx - .01; x -= step) front += `L${f(x)} ${f(frontY(x))}`;
  front += 'Z';
  let rows = '';
  for (let k = 1; k <= 4; k++) {
    rows += `<ellipse cx="${cx}" cy="${f(rimY + k * ry * .09)}" rx="${f(rx * (1 - k * .07))}" ry="${f(ry * (1 - k * .1))}" fill="none" stroke="#cdb0ff" stroke-opacity=".22" stroke-width="${f(rx / 150)}"/>`;
  }
  let arches = '';
  const tiers = [[.1, .27], [.42, .25], [.72, .21]];
  for (let k = -11; k <= 11; k++) {
    const theta = Math.PI / 2 + k * (Math.PI / 26);
    const x = cx + rx * Math.cos(theta);
    const squeeze = Math.sin(theta);
    tiers.forEach(([t, hFrac], tier) => {
      const yb = frontY(x) - wall * t, h = wall * hFrac, w = rx * .05 * squeeze;
      const glow = tier === 0 || (lit && (k + tier) % 3 === 0);
      arches += `<path d="M${f(x - w / 2)} ${f(yb)}v${f(-h + w / 2)}a${f(w / 2)} ${f(w / 2)} 0 0 1 ${f(w)} 0v${f(h - w / 2)}z" ` +
        `fill="${glow ? '#ffb45c' : '#1a0b3e'}" opacity="${glow ? .92 : .85}"/>`;
    });
  }
  let rim = `M${f(cx - rx)} ${f(rimY)}`;
  for (let x = cx - rx; x <= cx + rx + .01; x += step) rim += `L${f(x)} ${f(frontY(x) - wall)}`;
  return `<ellipse cx="${cx}" cy="${f(rimY)}" rx="${rx}" ry="${ry}" fill="url(#inner)"/>` + rows +
    `<ellipse cx="${cx}" cy="${f(rimY + ry * .5)}" rx="${f(rx * .62)}" ry="${f(ry * .42)}" fill="url(#sand)"/>` +
    `<ellipse cx="${cx}" cy="${f(rimY + ry * .5)}" rx="${f(rx * .5)}" ry="${f(ry * .3)}" fill="#ffe6a0" opacity=".5" filter="url(#blur14)"/>` +
    `<path d="${front}" fill="url(#wallFront)"/>` + arches +
    `<path d="${rim}" stroke="#e0ccff" stroke-width="${f(rx / 100)}" fill="none"/>` +
    `<path d="M${f(cx - rx)} ${f(rimY)}a${rx} ${ry} 0 0 1 ${2 * rx} 0" stroke="#a98ae6" stroke-width="${f(rx / 140)}" fill="none"/>`;
}

// Colosseums: a great arena at dusk under banners and light beams, another far off.
export function newsColiseum() {
  const rnd = random(61);
  const cx = 320, cy = 240, rx = 262, ry = 54, wall = 90;
  let banners = '';
  for (let k = -3; k <= 3; k++) {
    const x = cx + k * 72, y = cy + ry * Math.sqrt(1 - ((x - cx) / rx) ** 2) - wall;
    const c = ['#ff4fa3', '#3dd6ff', '#ffc35c'][(k + 9) % 3];
    banners += `<path d="M${x} ${f(y)}v-30" stroke="#dfe4f2" stroke-width="2"/><path d="M${x + 1} ${f(y - 30)}h16l-5 7 5 7h-16z" fill="${c}"/>`;
  }
  return frame(`
  <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#1a0b45"/><stop offset=".35" stop-color="#5b2a8f"/><stop offset=".6" stop-color="#ff6f91"/><stop offset="1" stop-color="#ffb45c"/>
  </linearGradient>
  <linearGradient id="wallFront" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#7a4fc8"/><stop offset=".5" stop-color="#4a2c94"/><stop offset="1" stop-color="#24104f"/>
  </linearGradient>
  <linearGradient id="inner" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#3a2080"/><stop offset="1" stop-color="#6a3aa8"/>
  </linearGradient>
  <radialGradient id="sand"><stop offset="0" stop-color="#ffe1a8"/><stop offset="1" stop-color="#e39d60"/></radialGradient>
  <linearGradient id="sunG" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#fff4b8"/><stop offset="1" stop-color="#ff8a3d"/></linearGradient>`,
  `<rect width="${NEWS_W}" height="${NEWS_H}" fill="url(#bg)"/>
${stars(rnd, 60, NEWS_W, 80)}
<circle cx="470" cy="100" r="110" fill="#ffc35c" opacity=".45" filter="url(#blur30)"/>
<circle cx="470" cy="100" r="50" fill="url(#sunG)"/>
<path d="M${ridge(random(62), NEWS_W, NEWS_H, 190, 50).slice(1)}" fill="#4a2385" opacity=".75"/>
<g opacity=".8">${colosseum(636, 196, 70, 14, 26, false)}</g>
<path d="M${cx - 60} ${cy - wall + 20}L${cx - 120} 0H${cx - 30}L${cx - 20} ${cy - wall + 20}Z" fill="url(#beam)" opacity=".3"/>
<path d="M${cx + 60} ${cy - wall + 20}L${cx + 120} 0H${cx + 30}L${cx + 20} ${cy - wall + 20}Z" fill="url(#beam)" opacity=".3"/>
${colosseum(cx, cy, rx, ry, wall, true)}
${banners}
<path d="M0 300V280C120 270 240 284 360 278S600 270 720 282V300Z" fill="#1a0b3e"/>
${sparkles(rnd, 6, 40, 10, 640, 70, 6)}
${fireflies(rnd, 12, 40, 230, 640, 60)}`);
}

// --- Development site news pictures (720 x 300) ------------------------------
// The stand-in site's three news items: the star forge, the winter tournament
// and the planned maintenance.

// A cog of `teeth` teeth centred on (cx, cy).
function gear(cx, cy, r, teeth) {
  let d = '';
  for (let i = 0; i < teeth * 4; i++) {
    const a = (i / (teeth * 4)) * 2 * Math.PI, rr = i % 4 < 2 ? r : r * .8;
    d += `${i ? 'L' : 'M'}${f(cx + rr * Math.cos(a))} ${f(cy + rr * Math.sin(a))}`;
  }
  return d + 'Z';
}

// The star forge: an anvil under a shower of sparks, new crystals cooling beside it.
export function devForge() {
  const rnd = random(71);
  return frame(`
  <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#12082e"/><stop offset=".6" stop-color="#3b1a7a"/><stop offset="1" stop-color="#7a2f6f"/>
  </linearGradient>
  <linearGradient id="iron" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#8a7ac8"/><stop offset=".35" stop-color="#4a3a8a"/><stop offset="1" stop-color="#1d1240"/>
  </linearGradient>
  <radialGradient id="heat"><stop offset="0" stop-color="#fff4c0"/><stop offset=".4" stop-color="#ffb347"/><stop offset="1" stop-color="#ff4f6a" stop-opacity="0"/></radialGradient>`,
  `<rect width="${NEWS_W}" height="${NEWS_H}" fill="url(#bg)"/>
${stars(rnd, 100, NEWS_W, 180)}
<path d="${ridge(random(72), NEWS_W, NEWS_H, 250, 50)}" fill="#24104f"/>
<circle cx="360" cy="150" r="120" fill="#ff8a3d" opacity=".35" filter="url(#blur30)"/>
<path d="M262 168H458L436 190H392V236H440L456 258H264L280 236H328V190H284Z" fill="url(#iron)" stroke="#cdb0ff" stroke-opacity=".4" stroke-width="2"/>
<path d="M458 168C500 170 520 176 534 186L458 186Z" fill="url(#iron)"/>
<ellipse cx="360" cy="160" rx="70" ry="26" fill="url(#heat)"/>
${crystals(random(73), 360, 168, .55, ['crystalP', 'crystalC'])}
${sparkles(rnd, 12, 220, 40, 280, 110, 7)}
${fireflies(rnd, 18, 250, 60, 220, 110)}
${crystals(random(74), 110, 262, .7)}
${crystals(random(75), 610, 262, .6, ['crystalP', 'crystalC'])}
<path d="M0 300V262C160 256 560 256 720 262V300Z" fill="#170a36"/>`);
}

// The winter tournament: a snowy arena under a cold moon, banners up, snow falling.
export function devTournament() {
  const rnd = random(81);
  const cx = 360, cy = 238, rx = 250, ry = 50, wall = 86;
  let flakes = '';
  for (let i = 0; i < 70; i++) {
    flakes += `<circle cx="${f(rnd() * NEWS_W)}" cy="${f(rnd() * NEWS_H)}" r="${f(1 + rnd() * 2.2)}" fill="#fff" opacity="${f(.5 + rnd() * .5)}"/>`;
  }
  let banners = '';
  for (let k = -3; k <= 3; k++) {
    const x = cx + k * 70, y = cy + ry * Math.sqrt(1 - ((x - cx) / rx) ** 2) - wall;
    banners += `<path d="M${x} ${f(y)}v-30" stroke="#dfe4f2" stroke-width="2"/><path d="M${x + 1} ${f(y - 30)}h16l-5 7 5 7h-16z" fill="${['#3dd6ff', '#ffc35c', '#ff4fa3'][(k + 9) % 3]}"/>`;
  }
  return frame(`
  <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#0b1240"/><stop offset=".55" stop-color="#2b3f8f"/><stop offset="1" stop-color="#8fb8ff"/>
  </linearGradient>
  <linearGradient id="wallFront" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#8fa0e8"/><stop offset=".5" stop-color="#4a4fa8"/><stop offset="1" stop-color="#1f2060"/>
  </linearGradient>
  <linearGradient id="inner" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#3a3f90"/><stop offset="1" stop-color="#6a70c0"/></linearGradient>
  <radialGradient id="sand"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#b8d4ff"/></radialGradient>`,
  `<rect width="${NEWS_W}" height="${NEWS_H}" fill="url(#bg)"/>
${stars(rnd, 70, NEWS_W, 110)}
<circle cx="590" cy="70" r="80" fill="#bfe6ff" opacity=".4" filter="url(#blur30)"/>
<circle cx="590" cy="70" r="36" fill="url(#moon)"/>
<path d="${ridge(random(82), NEWS_W, NEWS_H, 200, 60)}" fill="#31408f" opacity=".85"/>
<path d="${ridge(random(83), NEWS_W, NEWS_H, 196, 56).replace(`M0 ${NEWS_H}L`, 'M').replace(`L${NEWS_W} ${NEWS_H}Z`, '')}" fill="none" stroke="#f3f7ff" stroke-width="3" stroke-opacity=".7"/>
${colosseum(cx, cy, rx, ry, wall, true)}
${banners}
<path d="M0 300V276C140 268 300 282 420 276S620 268 720 280V300Z" fill="#eef4ff"/>
${flakes}`);
}

// Planned maintenance: the castle under scaffolding, a great cog turning beside it.
export function devMaintenance() {
  const rnd = random(91);
  let scaffold = '';
  for (let x = 300; x <= 420; x += 30) scaffold += `<path d="M${x} 262V118" stroke="#ffc35c" stroke-width="3"/>`;
  for (let y = 250; y >= 130; y -= 30) scaffold += `<path d="M292 ${y}H428" stroke="#ffc35c" stroke-width="3"/><path d="M300 ${y}L330 ${y - 30}M360 ${y}L390 ${y - 30}" stroke="#ffc35c" stroke-opacity=".6" stroke-width="2"/>`;
  return frame(`
  <linearGradient id="bg" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#160a38"/><stop offset=".6" stop-color="#4a2285"/><stop offset="1" stop-color="#c0577a"/>
  </linearGradient>
  <linearGradient id="cog" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ffe6a0"/><stop offset=".5" stop-color="#ffb347"/><stop offset="1" stop-color="#b8602a"/></linearGradient>`,
  `<rect width="${NEWS_W}" height="${NEWS_H}" fill="url(#bg)"/>
${stars(rnd, 90, NEWS_W, 170)}
<path d="${ridge(random(92), NEWS_W, NEWS_H, 240, 50)}" fill="#2b145f"/>
${castle(360, 262, .62)}
${scaffold}
<circle cx="560" cy="150" r="90" fill="#ffb347" opacity=".3" filter="url(#blur30)"/>
<path d="${gear(560, 150, 70, 12)}" fill="url(#cog)" stroke="#5a2a10" stroke-opacity=".5" stroke-width="2"/>
<circle cx="560" cy="150" r="26" fill="#4a2285"/><circle cx="560" cy="150" r="12" fill="url(#cog)"/>
<path d="${gear(150, 200, 42, 9)}" fill="url(#cog)" opacity=".85"/>
<circle cx="150" cy="200" r="15" fill="#4a2285"/>
${sparkles(rnd, 6, 40, 20, 640, 120, 6)}
<path d="M0 300V262H720V300Z" fill="#1a0b3e"/>`);
}
