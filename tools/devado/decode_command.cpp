// devado decode: the frames of a packet capture, or of the bytes one side
// sent, deciphered and checked, one line a frame.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "decode_capture.h"
#include "decode_frames.h"
#include "decode_messages.h"
#include "log/card_mask.h"
#include "protocol/frame.h"
#include "support/printable.h"

namespace devado::tool {
namespace {

struct DecodeOptions {
  std::string capture;
  std::vector<uint16_t> ports;
  std::string hex_file;
  std::string raw_file;
  std::string from = "server";
  int passes = 0;  // 0: found from the frames
  bool json = false;
  bool mask = false;
  bool keep_logon_password = false;
};

// One line of output: a frame, a damaged block, or bytes the capture lacks.
struct Line {
  uint64_t packet = 0;  // that completed it; 0 for a byte file
  size_t offset = 0;    // in its direction's bytes
  std::optional<int64_t> time_us;
  const Connection* connection = nullptr;
  Side from = Side::kServer;
  FoundFrame frame;
  Message message;
  uint64_t missing = 0;  // bytes, for a gap
  uint16_t passes = 0;   // the cipher passes it was deciphered with
};

// Splits the microseconds into whole seconds, given to gmtime_r as UTC, and a six-digit fraction;
// for example, 2500000 gives 2 seconds and ".500000".
std::string TimeText(int64_t time_us) {
  const time_t seconds = static_cast<time_t>(time_us / 1000000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(((time_us % 1000000) + 1000000) % 1000000));
  return text;
}

const char* Arrow(Side from) { return from == Side::kServer ? "s>c" : "c>s"; }

// Builds the whole line in a string stream and writes it to standard output in one piece, so each
// line is printed whole.
void PrintText(const Line& l, const std::string& payload) {
  std::ostringstream out;
  if (l.time_us) out << TimeText(*l.time_us) << " ";
  if (l.connection) {
    const Connection& c = *l.connection;
    out << "conn=" << c.number << " " << Arrow(l.from) << " "
        << (l.from == Side::kServer ? c.server + ">" + c.client : c.client + ">" + c.server);
  } else {
    // Without a connection (bytes read from a file), the line is placed by its offset in those
    // bytes instead of by addresses.
    out << "@" << l.offset << " " << Arrow(l.from);
  }
  // A gap line has no frame, so it stops here, before any of the frame's fields.
  if (l.missing > 0) {
    std::cout << out.str() << " missing " << l.missing << " bytes the capture lacks\n";
    return;
  }
  const FoundFrame& f = l.frame;
  out << " form=" << l.message.form << " sealno=" << PrintableBytes(f.seal_field)
      << " crc=" << (f.crc_ok ? "ok" : "bad") << " seal=" << (f.seal_ok ? "ok" : "bad")
      << " seq=" << (l.message.seq ? PrintableBytes(std::string(1, l.message.seq)) : "-") << " "
      << l.message.Shown();
  // For damaged bytes, wire_size is the length of the run that held no frame.
  if (f.damaged) out << " (" << f.wire_size << " bytes that are no frame)";
  out << " " << PrintableBytes(payload) << "\n";
  std::cout << out.str();
}

// The same fields as PrintText, as one JSON object a line; time and packet appear only when the
// line has a time, so a byte file's lines have neither. The cipher passes are given only here.
void PrintJson(const Line& l, const std::string& payload) {
  std::ostringstream out;
  out << "{";
  if (l.time_us)
    out << "\"time\":\"" << TimeText(*l.time_us) << "\",\"packet\":" << l.packet << ",";
  if (l.connection) {
    out << "\"conn\":" << l.connection->number << ",\"client\":\"" << l.connection->client
        << "\",\"server\":\"" << l.connection->server << "\",";
  }
  out << "\"dir\":\"" << Arrow(l.from) << "\",\"offset\":" << l.offset;
  if (l.missing > 0) {
    out << ",\"kind\":\"missing\",\"bytes\":" << l.missing << "}\n";
    std::cout << out.str();
    return;
  }
  const FoundFrame& f = l.frame;
  out << R"(,"wire_bytes":)" << f.wire_size << R"(,"passes":)" << l.passes << R"(,"form":")"
      << l.message.form << R"(","seal_number":)" << JsonBytes(f.seal_field)
      << ",\"crc_ok\":" << (f.crc_ok ? "true" : "false")
      << ",\"seal_ok\":" << (f.seal_ok ? "true" : "false")
      << ",\"seq\":" << (l.message.seq ? JsonBytes(std::string(1, l.message.seq)) : "null")
      << R"(,"kind":")" << l.message.kind << '"';
  // The type key is left out when the message has no type.
  if (!l.message.type.empty()) out << R"(,"type":)" << JsonBytes(l.message.type);
  out << R"(,"payload":)" << JsonBytes(payload) << "}\n";
  std::cout << out.str();
}

// The lines of one direction: its runs between gaps, each searched for
// frames.
void DirectionLines(const Direction& d, const Connection* c, Side from, uint16_t passes,
                    std::vector<Line>& out) {
  // The gaps split the bytes into gaps.size() + 1 runs, with a missing line between each two; for
  // example, 100 bytes with one gap at offset 40 give runs [0,40) and [40,100).
  size_t begin = 0;
  for (size_t g = 0; g <= d.gaps.size(); ++g) {
    const size_t end = g < d.gaps.size() ? d.gaps[g].offset : d.bytes.size();
    std::vector<size_t> starts;
    for (const Direction::Piece& p : d.pieces) {
      // Segment starts are passed relative to the run, because FramesOf counts offsets from the
      // pointer it is given; pieces outside the run are left out.
      if (p.offset >= begin && p.offset < end) starts.push_back(p.offset - begin);
    }
    for (FoundFrame& f : FramesOf(d.bytes.data() + begin, end - begin, passes, starts)) {
      Line l;
      l.offset = begin + f.offset;
      l.connection = c;
      l.from = from;
      l.passes = passes;
      // A byte file has no pieces, so its lines keep packet 0 and no time.
      if (!d.pieces.empty()) {
        // The piece that holds the frame's last byte is the packet that completed it, and this is
        // what Print sorts by.
        const auto& piece = d.PieceOf(l.offset + f.wire_size - 1);
        l.packet = piece.packet;
        l.time_us = piece.time_us;
      }
      l.frame = std::move(f);
      out.push_back(std::move(l));
    }
    if (g < d.gaps.size()) {
      Line l;
      l.offset = end;
      l.connection = c;
      l.from = from;
      l.missing = d.gaps[g].bytes;
      // The gap's line takes the packet and time of the first byte after the gap.
      const auto& piece = d.PieceOf(end);
      l.packet = piece.packet;
      l.time_us = piece.time_us;
      out.push_back(std::move(l));
    }
    begin = end;
  }
}

// The bytes one side of a connection sent, and who sent them.
struct Sent {
  const Direction* direction;
  Side from;
};

// The lines of a connection (or of one side's bytes) deciphered with some
// number of passes, and how many of them are frames.
struct Decoded {
  uint16_t passes = kDefaultCipherPasses;
  std::vector<Line> lines;
  size_t frames = 0;
};

// Every side is decoded with the same passes, and its lines are appended side after side; frames
// counts the lines that are neither gaps nor damaged blocks.
Decoded DecodeWith(const std::vector<Sent>& sides, const Connection* c, uint16_t passes) {
  Decoded d;
  d.passes = passes;
  for (const Sent& s : sides) DirectionLines(*s.direction, c, s.from, passes, d.lines);
  d.frames = static_cast<size_t>(std::count_if(d.lines.begin(), d.lines.end(), [](const Line& l) {
    return l.missing == 0 && !l.frame.damaged;
  }));
  return d;
}

// Toggles between the two pass counts: 7 gives 10, and any other value gives 7.
uint16_t OtherPasses(uint16_t passes) { return passes == 7 ? 10 : 7; }

// A connection's passes are its own: installations differ, and one capture
// may hold connections of several. A frame at the start of either side
// tells; else the passes with which more frames are found.
Decoded DecodeConnection(const std::vector<Sent>& sides, const Connection* c, int given) {
  // Passes given on the command line are used as they are, and the other count is never tried.
  if (given != 0) return DecodeWith(sides, c, static_cast<uint16_t>(given));
  // The default passes are tried first; only the first run of each side, up to its first gap, is
  // tested for a frame at offset 0, so the check never reads across missing bytes.
  for (const uint16_t passes : {kDefaultCipherPasses, OtherPasses(kDefaultCipherPasses)}) {
    for (const Sent& s : sides) {
      const Direction& d = *s.direction;
      const size_t run = d.gaps.empty() ? d.bytes.size() : d.gaps.front().offset;
      if (FrameLengthAt(d.bytes.data(), run, passes) > 0) return DecodeWith(sides, c, passes);
    }
  }
  // With no frame at the start of either side, both pass counts are decoded in full; on a tie, the
  // default passes are kept.
  Decoded first = DecodeWith(sides, c, kDefaultCipherPasses);
  Decoded second = DecodeWith(sides, c, OtherPasses(kDefaultCipherPasses));
  return second.frames > first.frames ? second : first;
}

// Bytes of which no frame deciphers: a hint at the cipher passes. False
// when there is nothing to say.
bool HintAtPasses(const std::string& what, const std::vector<Sent>& sides, const Connection* c,
                  const Decoded& d, int given) {
  const bool has_bytes = std::any_of(sides.begin(), sides.end(),
                                     [](const Sent& s) { return !s.direction->bytes.empty(); });
  // Returns true (exit status 1) only when not one frame deciphered although some side sent bytes.
  if (d.frames > 0 || !has_bytes) return false;
  std::cerr << "devado: " << what << ": ";
  // With the passes found from the frames, reaching here means DecodeConnection already tried both
  // counts without a frame.
  if (given == 0) {
    std::cerr << "no frame deciphers with 7 or with 10 cipher passes: not a connection of this "
                 "protocol, or the capture lacks its frames\n";
    return true;
  }
  const uint16_t other = OtherPasses(d.passes);
  // The connection is decoded once more, with the other passes, only to say how many frames those
  // would give.
  const Decoded alternative = DecodeWith(sides, c, other);
  std::cerr << "no frame deciphers with " << d.passes << " cipher passes (--passes " << d.passes
            << ")";
  if (alternative.frames > 0) {
    std::cerr << "; with " << other << " passes " << alternative.frames
              << (alternative.frames == 1 ? " frame does" : " frames do")
              << ": leave --passes out, or give --passes " << other << "\n";
  } else {
    std::cerr << ", nor with " << other << ": not a connection of this protocol\n";
  }
  return true;
}

std::string ConnectionName(const Connection& c) {
  return "conn=" + std::to_string(c.number) + " (" + c.client + " > " + c.server + ")";
}

// "7 (found from the frames)", or the passes of each connection where they
// differ.
void ReportPasses(const std::map<uint16_t, std::vector<std::string>>& found) {
  // found maps each pass count to the connections that gave frames with it; it is empty when no
  // connection gave any, and then nothing is printed.
  if (found.empty()) return;
  std::cerr << "devado: cipher passes: ";
  if (found.size() == 1) {
    std::cerr << found.begin()->first << " (found from the frames)\n";
    return;
  }
  // For example, {7: [conn=1], 10: [conn=2, conn=3]} prints "7 on conn=1; 10 on conn=2, conn=3".
  bool first = true;
  for (const auto& [passes, names] : found) {
    std::cerr << (first ? "" : "; ") << passes << " on";
    for (size_t i = 0; i < names.size(); ++i) std::cerr << (i ? ", " : " ") << names[i];
    first = false;
  }
  std::cerr << " (found from the frames of each connection)\n";
}

// Sorts the lines, gives each its message, then masks and prints; the messages must be found after
// the sort so that each connection's tracker sees frames in capture order.
void Print(std::vector<Line>& lines, const DecodeOptions& options) {
  // In the order of the packets that completed them, as a capture shows them.
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    // A stable sort keeps the order of lines with equal keys; in a byte file every packet is 0, so
    // its lines are ordered by offset alone.
    return std::tie(a.packet, a.offset) < std::tie(b.packet, b.offset);
  });
  // Each connection's exchange is followed in that order.
  std::unordered_map<const Connection*, ExchangeTracker> trackers;
  for (Line& l : lines) {
    // Gap lines get no message; damaged blocks still go to the tracker, with a flag.
    if (l.missing > 0) continue;
    l.message = trackers[l.connection].Next(l.from, l.frame.payload, l.frame.damaged,
                                            l.frame.crc_ok && l.frame.seal_ok);
  }
  for (const Line& l : lines) {
    // Card numbers are masked first, and the LOGON password is then masked in the result.
    std::string payload = options.mask ? MaskedCardNumbers(l.frame.payload) : l.frame.payload;
    // A capture is handed around more than the log: the password is
    // masked unless asked for.
    if (l.message.kind == "LOGON" && !options.keep_logon_password) {
      payload = MaskedLogonPassword(payload);
    }
    if (options.json) {
      PrintJson(l, payload);
    } else {
      PrintText(l, payload);
    }
  }
}

// The bytes of a hex dump: pairs of hexadecimal digits; whitespace, an
// offset ending in ':' at the start of a line and comments after '#' are
// skipped.
std::vector<uint8_t> HexBytes(const std::string& path, const std::string& text) {
  // Line by line: the comment after '#' is dropped first, so a colon inside it does not count, and
  // then everything up to the first colon is dropped. For example, "0000: 4a 6b  # x" gives the
  // bytes 0x4a 0x6b.
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = line.substr(0, line.find('#'));
    if (const size_t colon = line.find(':'); colon != std::string::npos) line.erase(0, colon + 1);
    std::string digits;
    for (const char c : line) {
      if (std::isxdigit(static_cast<unsigned char>(c))) {
        digits += c;
      } else if (!std::isspace(static_cast<unsigned char>(c))) {
        throw CaptureError(path + ": line " + std::to_string(number) +
                           ": not a hex dump (a character that is no hexadecimal digit)");
      }
    }
    // Pairs are counted within each line, so a byte cannot be split across two lines.
    if (digits.size() % 2 != 0) {
      throw CaptureError(path + ": line " + std::to_string(number) +
                         ": an odd number of hexadecimal digits");
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
      // Two hex digits always give a value from 0 to 255.
      bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
  }
  return bytes;
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The CaptureError thrown here reaches the catch in the run closure, which turns it into exit
  // status 1.
  if (!in) throw CaptureError(path + ": cannot be opened for reading");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int RunDecode(const DecodeOptions& options) {
  std::vector<Line> lines;
  int status = 0;
  std::map<uint16_t, std::vector<std::string>> found;
  // Decodes one connection or byte file, sets the exit status when a hint was printed, records the
  // passes of connections that gave frames, and moves the lines into the shared list for Print.
  const auto take = [&](const std::string& what, const std::string& short_name,
                        const std::vector<Sent>& sides, const Connection* c) {
    Decoded d = DecodeConnection(sides, c, options.passes);
    if (HintAtPasses(what, sides, c, d, options.passes)) status = 1;
    if (d.frames > 0) found[d.passes].push_back(short_name);
    lines.insert(lines.end(), std::make_move_iterator(d.lines.begin()),
                 std::make_move_iterator(d.lines.end()));
  };
  if (!options.capture.empty()) {
    // The set drops ports given more than once.
    const std::set<uint16_t> ports(options.ports.begin(), options.ports.end());
    const Capture capture = ReadCapture(options.capture, ports);
    int tls_connections = 0;
    for (const Connection& c : capture.connections) {
      // Connections that open with a TLS hello are not decoded; they are counted, and a note for
      // each follows the frame lines.
      if (StartsWithTlsHello(c.to_server.bytes.data(), c.to_server.bytes.size())) {
        ++tls_connections;
        continue;
      }
      take(ConnectionName(c), "conn=" + std::to_string(c.number),
           {{&c.to_server, Side::kClient}, {&c.to_client, Side::kServer}}, &c);
    }
    // The found passes are reported only when --passes was left out.
    if (options.passes == 0) ReportPasses(found);
    Print(lines, options);
    for (const Connection& c : capture.connections) {
      if (!StartsWithTlsHello(c.to_server.bytes.data(), c.to_server.bytes.size())) continue;
      // Ciphertext is not guessed at: the library's log holds the exchange.
      const char* note =
          "runs inside TLS: its frames cannot be decoded from a capture (read the library's "
          "log with devado log instead)";
      if (options.json) {
        std::cout << "{\"conn\":" << c.number << ",\"client\":\"" << c.client << "\",\"server\":\""
                  << c.server << "\",\"kind\":\"tls\",\"note\":\"" << note << "\"}\n";
      } else {
        std::cout << "conn=" << c.number << " " << c.client << ">" << c.server << " " << note
                  << "\n";
      }
    }
    // A capture holding any TLS connection ends with status 1.
    if (tls_connections > 0) status = 1;
    if (!capture.problem.empty()) {
      std::cerr << "devado: " << capture.problem << "\n";
      status = 1;
    }
    // No matching connection is reported on standard error without changing the status.
    if (capture.connections.empty()) {
      std::cerr << "devado: " << options.capture << ": no TCP connection to port";
      for (const uint16_t p : ports) std::cerr << " " << p;
      std::cerr << "\n";
    }
    return status;
  }
  // The callback has ensured that exactly one input is given, so with no hex file the raw file is
  // read.
  const std::string& path = options.hex_file.empty() ? options.raw_file : options.hex_file;
  const std::string text = ReadWhole(path);
  Direction d;
  if (options.hex_file.empty()) {
    d.bytes.assign(text.begin(), text.end());
  } else {
    d.bytes = HexBytes(path, text);
  }
  // Bytes from a file form a single side with no connection; --from decides the side, and any
  // value other than "client" counts as the server.
  take(path, path, {{&d, options.from == "client" ? Side::kClient : Side::kServer}}, nullptr);
  if (options.passes == 0) ReportPasses(found);
  Print(lines, options);
  return status;
}

}  // namespace

void AddDecodeCommand(CLI::App& app, Run& run) {
  // The options live in a shared_ptr because the callback, and then the run closure, use them
  // after this function returns.
  auto options = std::make_shared<DecodeOptions>();
  CLI::App* decode = app.add_subcommand(
      "decode", "Decipher and check the frames of a packet capture, or of one side's bytes");
  decode->footer(
      "Each line: time (UTC), connection, direction (c>s client to server, s>c server to "
      "client), the protocol form the server's READY chose, the seal number, whether the CRC "
      "and the seal hold, the sequence character, the keyword, a transaction's message type or "
      "the kind of message, and the payload (bytes other than printable ASCII as \\xNN, \\t, "
      "\\r, \\n). Bytes that hold no frame are shown as damaged; bytes the capture lacks as "
      "missing. Exit status 1 also when no frame of a connection deciphers (standard error says "
      "which, with a hint at the cipher passes).");
  decode->add_option("CAPTURE", options->capture, "pcap or pcapng file (tcpdump -w, Wireshark)");
  decode->add_option("-p,--port", options->ports, "The server's TCP port, 1 to 65535; repeatable")
      ->allow_extra_args(false)
      ->check(PortCheck(1));
  decode->add_option("--hex", options->hex_file,
                     "Read the bytes one side sent from a hex dump instead of a capture");
  decode->add_option("--raw", options->raw_file,
                     "Read the bytes one side sent from a file of raw bytes instead of a capture");
  decode->add_option("--from", options->from, "With --hex or --raw: who sent the bytes")
      ->check(CLI::IsMember({"server", "client"}))
      ->default_str("server");
  decode
      ->add_option("--passes", options->passes,
                   "Cipher passes of every connection's frames, 7 or 10 (found from the frames "
                   "of each connection when not given)")
      ->check(CLI::IsMember({7, 10}));
  decode->add_flag("--json", options->json, "One JSON object a line");
  decode->add_flag("--keep-logon-password", options->keep_logon_password,
                   "Show the LOGON's password as it is, not as '*'");
  decode->add_flag("--mask", options->mask,
                   "Mask card numbers (13-19 digits that pass the Luhn check) in the payloads");
  decode->callback([options, &run] {
    // Each non-empty input counts as 1 when the bools are added, so anything other than 1 means
    // none or several were given.
    const int inputs =
        !options->capture.empty() + !options->hex_file.empty() + !options->raw_file.empty();
    if (inputs != 1) throw CLI::ValidationError("give one of CAPTURE, --hex FILE and --raw FILE");
    if (!options->capture.empty() && options->ports.empty())
      throw CLI::ValidationError("--port: the server's port is needed to read a capture");
    // The decoding is not run here; it is stored in run, to be called later.
    run = [options] {
      try {
        return RunDecode(*options);
      } catch (const CaptureError& e) {
        // Standard output is flushed first, so the error appears after the lines already printed.
        std::cout.flush();
        std::cerr << "devado: " << e.what() << "\n";
        return 1;
      }
    };
  });
}

}  // namespace devado::tool
