/* A lean reference for vantor-log's throughput: the same records from a plain raw capture,
 * byte for byte, with nothing but what the job needs. The capture is read into one buffer,
 * records are written into one output buffer, every text is a table entry, and each JSON
 * key is copied as a fixed-length slot. bench_packet_log runs it beside vantor-log.
 *
 *   reference_log csv|jsonl CAPTURE > records
 */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Every text fits its table's slot: a number 4, a JSON key 32, a byte's lit flags 48. */
enum { FILLS = 17, SYNC = 18, PACKET = 50, SLOT = 48, KEY = 32, NUMBER = 4, IN_SIZE = 64 << 10, OUT_SIZE = 256 << 10 };

/* Index k is bit k of the flag word: 0 to 7 come from B0, 8 to 15 from B1. A lit "n/a" bit still
   puts "n/a" in the flags text, while its JSON key is the bare "flag9" form. With a high byte of
   255 the joined text is 47 characters, which just fits SLOT with the NUL that strcat needs no
   room for there. */
static const char* const flag_names[16] = {"Wrly",        "Frly", "Drly", "Wled",        "Dled", "Cled", "Srly", "Hrly",
                                           "ButCMD mode", "n/a",  "n/a",  "cLED memory", "n/a",  "n/a",  "n/a",  "n/a"};
/* Indexed by B6. Values of 5 and up have no name and become null in JSON or an empty field in CSV. */
static const char* const modes[5] = {"Off", "Drain", "Rinse", "Wash", "HvyWash"};

/* The text is not NUL-terminated: n is its length, and bytes of s past n are filler that put
   copies along and the next write covers. */
struct text {
    char s[SLOT];
    int n;
};
struct key {
    char s[KEY];
    int n;
};
struct number {
    char s[NUMBER];
    int n;
};
static struct text low_flags[256], high_flags[256];
static struct key json_keys[64];
static struct number bytes[256];
/* The two digits of v, from 0 to 99, stand at 2 * v, so 42 is read from pairs + 84. */
static char pairs[200];
static char padded[256][3];
/* A csv_bits row is eight ",0" or ",1" pairs, bit 0 first. A json_bits slot is 8 bytes wide so
   that it can be copied at a fixed size, with its true length in json_bit_len. */
static char csv_bits[256][16], json_bits[256][8][8];
static int json_bit_len[256][8];
/* Number of keys added so far. It picks the slot for the next key and tells the first key, which
   opens the object with a brace, from the rest, which begin with a comma. */
static int columns;

static void set(struct text* t, const char* s) {
    t->n = (int)strlen(s);
    memcpy(t->s, s, (size_t)t->n);
}

/* Stores the key with its leading punctuation, quotes and colon, so that record has just the value
   left to write. The longest, for flag11, takes 22 of the KEY bytes. */
static void add_key(const char* name) {
    char lead[KEY];
    snprintf(lead, sizeof lead, "%s\"%s\":", columns == 0 ? "{" : ",", name);
    struct key* k = &json_keys[columns++];
    k->n = (int)strlen(lead);
    memcpy(k->s, lead, (size_t)k->n);
}

/* Must run once, before the first record. The order of the add_key calls is the column order:
   record walks json_keys by position, so a key added or moved here needs the same change there and
   in the CSV header. */
static void tables(void) {
    char s[64];
    for (int v = 0; v < 256; ++v) {
        snprintf(s, sizeof s, "%d", v);
        bytes[v].n = (int)strlen(s);
        memcpy(bytes[v].s, s, (size_t)bytes[v].n);
        if (v < 100) {
            pairs[2 * v] = (char)('0' + v / 10);
            pairs[2 * v + 1] = (char)('0' + v % 10);
        }
        snprintf(s, sizeof s, "%03d", v);
        memcpy(padded[v], s, 3);
        /* Names of the lit bits, joined by spaces, for v as the low byte and as the high byte. For
           v = 5 lo is "Wrly Drly". */
        char lo[64] = "", hi[64] = "";
        for (int b = 0; b < 8; ++b) {
            const int lit = (v >> b) & 1;
            csv_bits[v][2 * b] = ',';
            csv_bits[v][2 * b + 1] = lit ? '1' : '0';
            if (lit) {
                if (*lo)
                    strcat(lo, " ");
                strcat(lo, flag_names[b]);
                if (*hi)
                    strcat(hi, " ");
                strcat(hi, flag_names[b + 8]);
            }
        }
        set(&low_flags[v], lo);
        set(&high_flags[v], hi);
    }
    add_key("time");
    add_key("DIRS");
    add_key("PINS-out");
    add_key("PINS-in");
    for (int i = 0; i < 14; ++i) {
        snprintf(s, sizeof s, "B%d", i);
        add_key(s);
    }
    for (int j = 0; j < 7; ++j) {
        snprintf(s, sizeof s, "W%d", j);
        add_key(s);
    }
    const char* status[] = {"flags", "wash mode", "sub-mode", "minutes:loops", "temperature", "door"};
    for (int i = 0; i < 6; ++i)
        add_key(status[i]);
    for (int k = 0; k < 16; ++k) {
        if (strcmp(flag_names[k], "n/a") == 0)
            snprintf(s, sizeof s, "flag%d", k);
        else
            snprintf(s, sizeof s, "flag%d %s", k, flag_names[k]);
        add_key(s);
    }
    add_key("heating");
    add_key("door open");
    add_key("local time");
    add_key("line time s");
    /* Each flag's JSON value, per value of its byte. */
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b) {
            /* "true" is copied with its NUL to make five bytes. The length of 4 leaves that NUL
               out, and the next key overwrites it. */
            json_bit_len[v][b] = (v >> b) & 1 ? 4 : 5;
            memcpy(json_bits[v][b], (v >> b) & 1 ? "true" : "false", 5);
        }
}

/* Copies the whole slot, a size fixed at compile time, but advances by the real length. The
   surplus is overwritten by what follows, so the output buffer needs spare room past the end of
   the text. */
static char* put(char* to, const struct text* t) {
    memcpy(to, t->s, SLOT);
    return to + t->n;
}
static char* put_key(char* to, const struct key* t) {
    memcpy(to, t->s, KEY);
    return to + t->n;
}
static char* put_number(char* to, const struct number* t) {
    memcpy(to, t->s, NUMBER);
    return to + t->n;
}

static char* lit(char* to, const char* s, size_t n) {
    memcpy(to, s, n);
    return to + n;
}

/* 0 to 65535, two digits at a time. */
static char* word(char* to, unsigned v) {
    if (v < 10) {
        *to = (char)('0' + v);
        return to + 1;
    }
    /* Below 10000 each branch writes the exact number of digits, without leading zeros: 513 gives
       '5' and then the pair "13". */
    if (v < 100)
        return lit(to, pairs + 2 * v, 2);
    if (v < 1000) {
        *to = (char)('0' + v / 100);
        return lit(to + 1, pairs + 2 * (v % 100), 2);
    }
    if (v < 10000)
        return lit(lit(to, pairs + 2 * (v / 100), 2), pairs + 2 * (v % 100), 2);
    *to = (char)('0' + v / 10000);
    /* 65535 gives '6', then 655 % 100 = 55, then 35. The same split holds up to 99999, which the
       line time relies on. */
    return lit(lit(to + 1, pairs + 2 * (v / 100 % 100), 2), pairs + 2 * (v % 100), 2);
}

/* Any count, for seconds past 99999. */
static char* whole(char* to, uint64_t v) {
    /* The digits come out lowest first and are copied back in reverse. A 64-bit value has at most
       20 of them, and the do loop makes zero print as "0". */
    char s[24];
    int n = 0;
    do
        s[n++] = (char)('0' + v % 10);
    while ((v /= 10) != 0);
    while (n > 0)
        *to++ = s[--n];
    return to;
}

/* Zero-padded to width 2 or 3, for v up to 255: at width 2, 7 gives "07" and 123 stays "123". With
   skip set, the third byte copied comes from the next row of padded and is dropped by the shorter
   advance; v is below 100 then, so that row exists. */
static char* digits(char* to, unsigned v, int width) {
    const int skip = width == 2 && v < 100;
    memcpy(to, padded[v] + skip, 3);
    return to + 3 - skip;
}

/* Writes one record at to and returns its end. The body starts just after the Z, and offset is the
   stream position of the packet's first fill, from which the line time is derived. */
static char* record(char* to, const unsigned char* body, uint64_t offset, int json) {
    /* Body positions (1-based): PINS-in 7, PINS-out 17, DIRS 18, B0.. from 19. */
    const unsigned pins_in = body[6], pins_out = body[16], dirs = body[17];
    const unsigned char* b = body + 18;
    int c = 0;
/* Starts the next column. In CSV the comma comes before the value, so the first one also closes
   the empty time field. */
#define LEAD() (to = json ? put_key(to, &json_keys[c++]) : lit(to, ",", 1))
#define QUOTE() (to = json ? lit(to, "\"", 1) : to)
    if (json)
        to = lit(put_key(to, &json_keys[c++]), "null", 4);
    LEAD(), to = put_number(to, &bytes[dirs]);
    LEAD(), to = put_number(to, &bytes[pins_out]);
    LEAD(), to = put_number(to, &bytes[pins_in]);
    for (int i = 0; i < 14; ++i)
        LEAD(), to = put_number(to, &bytes[b[i]]);
    /* The low byte comes first: B0 = 1 and B1 = 2 give W0 = 2 * 256 + 1 = 513. */
    for (int j = 0; j < 7; ++j)
        LEAD(), to = word(to, b[2 * j + 1] * 256u + b[2 * j]);
    const unsigned lo = b[0], hi = b[1];
    LEAD(), QUOTE();
    to = put(to, &low_flags[lo]);
    /* The two halves are joined by a space when both have text, so a word lit in one byte alone
       gets no stray blank. */
    if (low_flags[lo].n && high_flags[hi].n)
        *to++ = ' ';
    to = put(to, &high_flags[hi]);
    QUOTE();
    LEAD();
    if (b[6] < 5) {
        QUOTE();
        to = lit(to, modes[b[6]], strlen(modes[b[6]]));
        QUOTE();
    } else if (json) {
        to = lit(to, "null", 4);
    }
    LEAD(), QUOTE();
    /* Modes below 3 show the sub-mode as off, whatever B7 holds; from 3 up, B7 = 3 gives "WashSub=
       03". */
    to = b[6] < 3 ? lit(to, "WashSub=off", 11) : digits(lit(to, "WashSub= ", 9), b[7], 2);
    QUOTE();
    LEAD(), QUOTE();
    to = digits(to, b[8], 2);
    *to++ = ':';
    to = digits(to, b[9], 3);
    QUOTE();
    LEAD(), QUOTE();
    to = digits(lit(to, "WaterTemp: ", 11), b[4], 3);
    if (pins_out & 0x10)
        to = lit(to, "-heating", 8);
    QUOTE();
    LEAD(), QUOTE();
    to = pins_in & 0x08 ? lit(to, "Door is Open.", 13) : lit(to, "Door is Closed.", 15);
    QUOTE();
    if (json) {
        for (int k = 0; k < 16; ++k) {
            const unsigned v = k < 8 ? lo : hi;
            to = put_key(to, &json_keys[c++]);
            /* Copies the full 8-byte slot but advances by 4 or 5, so the next key lands right
               behind the value. */
            memcpy(to, json_bits[v][k % 8], 8);
            to += json_bit_len[v][k % 8];
        }
    } else {
        /* Each half is 16 bytes and brings its own leading commas, so no LEAD is needed. */
        memcpy(to, csv_bits[lo], 16);
        memcpy(to + 16, csv_bits[hi], 16);
        to += 32;
    }
    const int heating = (pins_out >> 4) & 1, open = (pins_in >> 3) & 1;
    if (json) {
        to = put_key(to, &json_keys[c++]);
        to = heating ? lit(to, "true", 4) : lit(to, "false", 5);
        to = put_key(to, &json_keys[c++]);
        to = open ? lit(to, "true", 4) : lit(to, "false", 5);
        to = lit(put_key(to, &json_keys[c++]), "null", 4);
        to = put_key(to, &json_keys[c++]);
    } else {
        *to++ = ',';
        *to++ = (char)('0' + heating);
        *to++ = ',';
        *to++ = (char)('0' + open);
        *to++ = ',';
        *to++ = ',';
    }
    /* Line time counts 480 bytes to the second; adding 240, half the divisor, rounds to the
       nearest millisecond. Offset 500 gives 500240 / 480 = 1042, printed as 1.042. */
    const uint64_t ms = (offset * 1000 + 240) / 480;
    const unsigned frac = (unsigned)(ms % 1000);
    /* Below this limit the seconds are at most 99999, the largest number word can print. */
    to = ms < 100000000 ? word(to, (unsigned)(ms / 1000)) : whole(to, ms / 1000);
    *to++ = '.';
    *to++ = (char)('0' + frac / 100);
    *to++ = (char)('0' + frac / 10 % 10);
    *to++ = (char)('0' + frac % 10);
    return json ? lit(to, "}\n", 2) : lit(to, "\r\n", 2);
#undef LEAD
#undef QUOTE
}

/* Ignores bit 0x20, so both 0xF0 and 0xD0 count as fills; end takes 'Z' and 'z' in the same way. */
static int fill(unsigned char c) { return (c | 0x20) == 0xF0; }
static int end(unsigned char c) { return (c | 0x20) == 'z'; }

/* A write may take just part of the data, so it repeats from where the last one stopped. Returns
   -1 on an error. */
static int flush(const char* out, size_t n) {
    while (n > 0) {
        const ssize_t w = write(STDOUT_FILENO, out, n);
        if (w < 0)
            return -1;
        out += w;
        n -= (size_t)w;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "csv") != 0 && strcmp(argv[1], "jsonl") != 0)) {
        fprintf(stderr, "usage: reference_log csv|jsonl CAPTURE\n");
        return 2;
    }
    const int json = argv[1][0] == 'j';
    const int fd = open(argv[2], O_RDONLY);
    if (fd < 0)
        return 1;
    /* Read a cache-sized piece at a time, behind what the last piece left unfinished. */
    unsigned char* in = malloc(IN_SIZE + PACKET + FILLS + 1);
    /* The 4096 bytes past OUT_SIZE take the record that crosses the limit, together with the
       surplus of its fixed-size copies. Output is flushed after that record, not before it. */
    char* out = malloc(OUT_SIZE + 4096);
    if (!in || !out)
        return 1;
    tables();
    char* to = out;
    if (!json) {
        static const char header[] =
            "time,DIRS,PINS-out,PINS-in,B0,B1,B2,B3,B4,B5,B6,B7,B8,B9,B10,B11,B12,B13,W0,W1,W2,W3,W4,W5,W6,flags,"
            "wash mode,sub-mode,minutes:loops,temperature,door,flag0 Wrly,flag1 Frly,flag2 Drly,flag3 Wled,flag4 Dled,"
            "flag5 Cled,flag6 Srly,flag7 Hrly,flag8 ButCMD mode,flag9,flag10,flag11 cLED memory,flag12,flag13,flag14,"
            "flag15,heating,door open,local time,line time s\r\n";
        to = lit(to, header, sizeof header - 1);
    }
    uint64_t base = 0; /* stream offset of in[0] */
    size_t kept = 0;   /* bytes carried over at the front of in */
    size_t low = 0;    /* no packet starts before in[low] */
    for (int at_end = 0; !at_end;) {
        const ssize_t r = read(fd, in + kept, IN_SIZE);
        if (r < 0)
            return 1;
        size_t size = kept + (size_t)r;
        if (r == 0) {
            /* A NUL after the capture, as vantor-log lets its last packet through. */
            in[size++] = 0;
            at_end = 1;
        }
        /* A packet: 17 fills, then Z, at or after low; taken when one character follows it.
         * Its last character may begin the next one. */
        size_t i = low + FILLS;
        /* i is where the Z would stand. It starts FILLS past low, so the look back stays inside
           the buffer; the bound asks for the 32 body bytes and one more after them. */
        for (; i + PACKET - FILLS + 1 <= size; ++i) {
            if (!end(in[i]))
                continue;
            int fills = 1;
            for (size_t k = i - FILLS; k < i && fills; ++k)
                fills = fill(in[k]);
            if (!fills)
                continue;
            const size_t start = i - FILLS;
            to = record(to, in + start + SYNC, base + start, json);
            if (to - out > OUT_SIZE) {
                if (flush(out, (size_t)(to - out)) != 0)
                    return 1;
                to = out;
            }
            /* The packet's last byte may serve as the first fill of the next, hence the - 1. The
               loop's ++i then puts i at low + FILLS, the first place a Z could follow 17 fills
               from there. */
            low = start + PACKET - 1;
            i = low + FILLS - 1;
        }
        /* Keep what a packet not yet complete may start with. */
        const size_t from = i - FILLS > low ? i - FILLS : low;
        /* The loop stops with at most PACKET bytes left from here on, so the carried part fits in
           the room the buffer has beyond IN_SIZE. */
        kept = size - from;
        memmove(in, in + from, kept);
        /* Moves with the data, so that base + start remains the packet's offset in the whole
           capture across reads. */
        base += from;
        low = 0;
    }
    return flush(out, (size_t)(to - out)) != 0;
}
