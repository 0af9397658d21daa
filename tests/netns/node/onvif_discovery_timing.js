// Times the third-party `onvif` package's discovery: devices found and milliseconds from the
// Probe to the last device reported. Prints one JSON line.
//   node onvif_discovery_timing.js [--timeout MS]
'use strict';
const { Discovery } = require('onvif');

const i = process.argv.indexOf('--timeout');
const timeout = i >= 0 ? Number(process.argv[i + 1]) : 5000;

process.on('uncaughtException', () => {});  // a device's later connect errors do not end the timing
const begin = process.hrtime.bigint();
let last = begin;
const seen = new Set();
Discovery.on('error', () => {});
Discovery.on('device', (cam, rinfo) => {
  seen.add(cam.urn || rinfo.address);
  last = process.hrtime.bigint();
});
Discovery.probe({ timeout, bufferSize: 4 * 1024 * 1024 }, () => {
  console.log(JSON.stringify({ found: seen.size, lastMs: Number(last - begin) / 1e6 }));
  process.exit(0);
});
