// Takes the launcher page's screenshots for docs/screenshots/: the desktop
// window in Portuguese and in English and the phone start screen (plain and
// with an app update offered), in headless Chromium against a fake bridge.
//   node tools/page-screenshots.mjs [output folder]
import path from 'node:path';
import fs from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { setup, openPage } from '../tests/page/harness.mjs';

const outDir = path.resolve(process.argv[2] || fileURLToPath(new URL('../docs/screenshots/', import.meta.url)));

const answers = {
  launcher_info: { value: { prod: true, server: 'https://valdora-online.game', version: '0.1.3' } },
  server_status: { value: { fusions: 15230, ms: 84, online: true, players: 4821 } },
  start_update: { value: { status: 'latest' } },
  news: { value: null },
  app_update: { value: null },
};

const shots = [
  { file: 'launcher-pt.png', language: 'pt-BR' },
  { file: 'launcher-en.png', language: 'en-US' },
  { file: 'launcher-phone.png', language: 'pt-BR', mobile: true },
  {
    file: 'launcher-phone-apk.png',
    language: 'pt-BR',
    mobile: true,
    answers: { app_update: { value: { url: '/download/valdora.apk', version: '0.2.0' } } },
  },
];

await fs.mkdir(outDir, { recursive: true });
const env = await setup();
try {
  for (const shot of shots) {
    // The page's clock stays paused, so the phone's auto-play never fires and
    // every shot shows the screen as it stands after the first answers.
    const { page, context, problems } = await openPage(env, {
      icons: 'real',
      language: shot.language,
      mobile: shot.mobile,
      answers: { ...answers, ...shot.answers },
    });
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(700); // the page's fade-in runs on real time
    await page.screenshot({ path: path.join(outDir, shot.file) });
    if (problems.length) console.error(`${shot.file}: ${problems.join('; ')}`);
    console.log(path.join(outDir, shot.file));
    await context.close();
  }
} finally {
  await env.close();
}
