// Connects to one ONVIF device with the third-party `onvif` package and asks for the RTSP address
// of its first profile's stream, printing one JSON document.
//   node onvif_stream_uri.js --host IP [--port 8000] [--user NAME] [--password TEXT]
'use strict';
const { Cam } = require('onvif');

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
process.on('uncaughtException', (e) => {
  console.log(JSON.stringify({ fatal: String(e && e.stack || e) }));
  process.exit(3);
});

const cam = new Cam({
  hostname: option('--host', '127.0.0.1'), port: Number(option('--port', '8000')),
  username: option('--user', undefined), password: option('--password', undefined), timeout: 5000,
}, (err) => {
  if (err) {
    console.log(JSON.stringify({ connect: String(err.message || err) }));
    process.exit(1);
  }
  const profiles = (cam.profiles || []).map((p) => p.$ && p.$.token);
  cam.getStreamUri({ protocol: 'RTSP' }, (e, stream) => {
    console.log(JSON.stringify({ profiles, uri: e ? null : stream.uri, error: e ? String(e.message || e) : null }));
    process.exit(e ? 1 : 0);
  });
});
