// Code page 932 to and from UTF-8 for the module's iconv (iconv_cp932.cpp), through the
// browser's "shift_jis" decoder, which is the table Windows uses. Encoding takes, for a
// character with several codes, the first outside the NEC-selected IBM rows (0xED, 0xEE), as
// Windows does. Returns the converted bytes, or null for input that does not convert.
Module["convertCp932"] = function (decode, bytes) {
  const strict = (label) => new TextDecoder(label, {fatal: true});
  let text;
  try {
    text = strict(decode ? "shift_jis" : "utf-8").decode(bytes);
  } catch (e) {
    return null;
  }
  if (decode) return new TextEncoder().encode(text);
  if (!Module.cp932Codes) {
    const codes = new Map();
    const decoder = strict("shift_jis");
    const take = (sequence) => {
      let character;
      try {
        character = decoder.decode(new Uint8Array(sequence));
      } catch (e) {
        return;
      }
      if (character.length > 0 && !codes.has(character)) codes.set(character, sequence);
    };
    for (let b = 0; b <= 0xDF; ++b) {
      if (b <= 0x80 || b >= 0xA1) take([b]);
    }
    for (let lead = 0x81; lead <= 0xFC; ++lead) {
      if ((lead > 0x9F && lead < 0xE0) || lead === 0xED || lead === 0xEE) continue;
      for (let trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail !== 0x7F) take([lead, trail]);
      }
    }
    Module.cp932Codes = codes;
  }
  const bytesOut = [];
  for (const character of text) {
    const code = Module.cp932Codes.get(character);
    if (!code) return null;
    bytesOut.push(...code);
  }
  return new Uint8Array(bytesOut);
};
