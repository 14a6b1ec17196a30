// Headless Chromium for the art scripts: turns SVG text into PNG or WebP bytes
// through a canvas, so the art needs no image tool besides the browser.
import fs from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

export async function openBrowser() {
  const profile = await fs.mkdtemp(path.join(os.tmpdir(), 'valdora-art-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const page = context.pages()[0] || (await context.newPage());
  return {
    page,
    // Rasterises `svg` at width x height; type 'png' or 'webp' (quality 0..1).
    async raster(svg, width, height, type = 'png', quality = 0.8) {
      const base64 = await page.evaluate(async ({ svg, width, height, type, quality }) => {
        const img = new Image();
        img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svg)));
        await img.decode();
        const canvas = document.createElement('canvas');
        canvas.width = width;
        canvas.height = height;
        const ctx = canvas.getContext('2d');
        ctx.imageSmoothingQuality = 'high';
        ctx.drawImage(img, 0, 0, width, height);
        return canvas.toDataURL('image/' + type, quality).split(',')[1];
      }, { svg, width, height, type, quality });
      return Buffer.from(base64, 'base64');
    },
    async close() {
      await context.close();
      await fs.rm(profile, { recursive: true, force: true });
    },
  };
}
