// Writes the mainframe benchmark's files: fixed-length EBCDIC records of 200
// bytes with four text fields and four packed-decimal amounts (packed.dat),
// and records of the same size whose four amounts are EBCDIC digits
// instead (text.dat), with a control file for each; and the packed records
// each led by a record descriptor word (packed.rdw, for --records=rdw).
//
//   kxgenmainframe RECORDS FOLDER

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

// Letters, digits and blanks in EBCDIC.
unsigned char ebcdic(char c) {
    if (c >= 'A' && c <= 'I') return static_cast<unsigned char>(0xC1 + (c - 'A'));
    if (c >= 'J' && c <= 'R') return static_cast<unsigned char>(0xD1 + (c - 'J'));
    if (c >= 'S' && c <= 'Z') return static_cast<unsigned char>(0xE2 + (c - 'S'));
    if (c >= '0' && c <= '9') return static_cast<unsigned char>(0xF0 + (c - '0'));
    return 0x40;
}

void put(std::string& record, const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        record += static_cast<char>(ebcdic(i < text.size() ? text[i] : ' '));
}

// Nine digits and a sign in five bytes of packed decimal.
void putPacked(std::string& record, int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    digits.insert(0, 9 - digits.size(), '0');
    for (int i = 0; i < 8; i += 2)
        record += static_cast<char>((digits[i] - '0') << 4 | (digits[i + 1] - '0'));
    record += static_cast<char>((digits[8] - '0') << 4 | (value < 0 ? 0xD : 0xC));
}

bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kxgenmainframe RECORDS FOLDER\n");
        return 2;
    }
    const long long records = std::atoll(argv[1]);
    const std::string folder = argv[2];
    std::mt19937_64 random(16);
    // A block of distinct records, repeated: the files are large, the
    // values varied enough for the branches of the decoder.
    const int distinct = 4096;
    std::string packedBlock, textBlock;
    for (int i = 0; i < distinct; ++i) {
        std::string head;
        put(head, "CUSTOMER " + std::to_string(i), 40);
        put(head, "CITY " + std::to_string(i % 97), 30);
        put(head, "NY", 2);
        put(head, std::to_string(100000 + i), 8);
        std::string packed = head, text = head;
        for (int k = 0; k < 4; ++k) {
            const int64_t value = static_cast<int64_t>(random() % 2000000000) - 1000000000;
            putPacked(packed, value / 10);
            std::string digits = std::to_string(value < 0 ? -value : value).substr(0, 5);
            put(text, std::string(5 - digits.size(), '0') + digits, 5);
        }
        put(packed, "", 200 - packed.size());
        put(text, "", 200 - text.size());
        packedBlock += packed;
        textBlock += text;
    }
    std::string rdwBlock;
    for (int i = 0; i < distinct; ++i) {
        // 204 bytes: the descriptor counts itself.
        rdwBlock += std::string{0, static_cast<char>(204), 0, 0};
        rdwBlock.append(packedBlock, static_cast<std::size_t>(i) * 200, 200);
    }
    std::string packedData, textData, rdwData;
    for (long long n = 0; n < records;) {
        const long long take = std::min<long long>(distinct, records - n);
        packedData.append(packedBlock, 0, static_cast<std::size_t>(take) * 200);
        textData.append(textBlock, 0, static_cast<std::size_t>(take) * 200);
        rdwData.append(rdwBlock, 0, static_cast<std::size_t>(take) * 204);
        n += take;
    }
    const std::string fields = "C,1,40\r\nU,41,30\r\nc,71,2\r\nN,73,8\r\n";
    const std::string packedFields =
        fields + "P,81,5.2\r\np,86,5\r\nP,91,5.2,>,-5000\r\nP,96,5\r\n";
    const bool ok =
        writeFile(folder + "/packed.rdw", rdwData) &&
        writeFile(folder + "/packed-rdw.ctl", "packed.rdw\r\npacked.out\r\n" + packedFields) &&
        writeFile(folder + "/packed.dat", packedData) &&
        writeFile(folder + "/text.dat", textData) &&
        writeFile(folder + "/packed.ctl",
                  "packed.dat\r\npacked.out\r\n" + packedFields) &&
        writeFile(folder + "/text.ctl", "text.dat\r\ntext.out\r\n" + fields +
                                            "N,81,5\r\nn,86,5\r\nN,91,5,>,0\r\nN,96,5\r\n");
    if (!ok) std::perror("kxgenmainframe");
    return ok ? 0 : 1;
}
