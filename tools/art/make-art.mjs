// Remakes the launcher page's art and typeface and the program's packaging icons:
//   ui/assets/Fredoka-Bold.ttf, Fredoka-OFL.txt   from the pinned npm package (the font cut to Latin)
//   ui/assets/wordmark.svg                         the name in outlined letters
//   ui/assets/icon-64.png, icons/*                 the emblem at every size
//   ui/assets/hero.webp, news-*.webp               the pictures
//   tools/devsite/pictures/*.webp                  the development site's news pictures
// Usage: node tools/art/make-art.mjs [--only=NAME,NAME]
//   NAME is one of font, wordmark, icons, hero, news, devsite.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { loadFont, wordmark, emblem } from './brand.mjs';
import { hero, newsLauncher, newsTower, newsColiseum, devForge, devTournament, devMaintenance } from './scenes.mjs';
import { ico } from './ico.mjs';
import { openBrowser } from './browser.mjs';

const root = fileURLToPath(new URL('../../', import.meta.url));
const assets = path.join(root, 'ui/assets');
const icons = path.join(root, 'icons');
const devsitePictures = path.join(root, 'tools/devsite/pictures');
const fontPackage = path.join(root, 'node_modules/@expo-google-fonts/fredoka');
const WEBP_QUALITY = 0.8;

const onlyArg = process.argv.find((a) => a.startsWith('--only='));
const only = onlyArg ? onlyArg.slice(7).split(',') : null;
const wanted = (name) => !only || only.includes(name);

async function write(file, data) {
  await fs.mkdir(path.dirname(file), { recursive: true });
  await fs.writeFile(file, data);
  const { size } = await fs.stat(file);
  console.log(`${path.relative(root, file)}  ${size} bytes`);
}

// The page sets in Fredoka only Latin text: its own texts in both languages,
// digits, and the titles of the site's news. The font's Hebrew letters are
// left out of the page's copy; a character the copy lacks is drawn in the next
// face of the style's list, as any character the font never had. Everything
// else of the font stays: outlines, hinting, kerning and every layout feature.
const FONT_UNICODES = 'U+0020-02FF,U+0300-036F,U+2000-206F,U+20A0-20CF,U+2100-214F,U+2212,U+FB00-FB06';

if (wanted('font')) {
  const subset = path.join(await fs.mkdtemp(path.join(os.tmpdir(), 'valdora-font-')), 'Fredoka-Bold.ttf');
  execFileSync('pyftsubset', [path.join(fontPackage, '700Bold/Fredoka_700Bold.ttf'), `--unicodes=${FONT_UNICODES}`,
    '--layout-features=*', '--name-IDs=*', '--name-languages=*', '--notdef-outline', `--output-file=${subset}`]);
  await write(path.join(assets, 'Fredoka-Bold.ttf'), await fs.readFile(subset));
  await fs.rm(path.dirname(subset), { recursive: true });
  await write(path.join(assets, 'Fredoka-OFL.txt'), await fs.readFile(path.join(fontPackage, 'LICENSE_FONT')));
}

const font = loadFont(path.join(fontPackage, '700Bold/Fredoka_700Bold.ttf'));
if (wanted('wordmark')) await write(path.join(assets, 'wordmark.svg'), wordmark(font));

if (wanted('icons') || wanted('hero') || wanted('news') || wanted('devsite')) {
  const browser = await openBrowser();
  try {
    if (wanted('icons')) {
      const svg = emblem(font);
      const png = {};
      for (const size of [16, 24, 32, 48, 64, 128, 256, 512]) png[size] = await browser.raster(svg, size, size, 'png');
      await write(path.join(assets, 'icon-64.png'), png[64]);
      await write(path.join(icons, '32x32.png'), png[32]);
      await write(path.join(icons, '128x128.png'), png[128]);
      await write(path.join(icons, '128x128@2x.png'), png[256]);
      await write(path.join(icons, 'icon.png'), png[512]);
      await write(path.join(icons, 'icon.ico'), ico([16, 24, 32, 48, 64, 256].map((size) => ({ size, png: png[size] }))));
    }
    if (wanted('hero')) {
      await write(path.join(assets, 'hero.webp'), await browser.raster(hero(font), 1600, 900, 'webp', WEBP_QUALITY));
    }
    if (wanted('news')) {
      const pictures = { 'news-launcher.webp': newsLauncher(font), 'news-tower.webp': newsTower(), 'news-coliseum.webp': newsColiseum() };
      for (const [file, svg] of Object.entries(pictures)) {
        await write(path.join(assets, file), await browser.raster(svg, 720, 300, 'webp', WEBP_QUALITY));
      }
    }
    if (wanted('devsite')) {
      const pictures = { 'forge.webp': devForge(), 'tournament.webp': devTournament(), 'maintenance.webp': devMaintenance() };
      for (const [file, svg] of Object.entries(pictures)) {
        await write(path.join(devsitePictures, file), await browser.raster(svg, 720, 300, 'webp', WEBP_QUALITY));
      }
    }
  } finally {
    await browser.close();
  }
}
