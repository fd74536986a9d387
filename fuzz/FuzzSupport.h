#pragma once
// Small helpers shared by the fuzz targets.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace fuzz {

// Takes bytes from the front of the input.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    std::size_t size() const { return n_; }
    std::uint8_t byte()
    {
        if (n_ == 0)
            return 0;
        --n_;
        return *p_++;
    }
    std::uint16_t word() { return std::uint16_t(byte() | (byte() << 8)); }
    // Up to max bytes, as many as the next byte says.
    QByteArray chunk(int max)
    {
        const int want = byte() % (max + 1);
        return take(want);
    }
    QByteArray take(std::size_t count)
    {
        if (count > n_)
            count = n_;
        QByteArray b(reinterpret_cast<const char*>(p_), qsizetype(count));
        p_ += count;
        n_ -= count;
        return b;
    }
    QByteArray rest() { return take(n_); }
    QString text(int maxBytes) { return QString::fromUtf8(chunk(maxBytes)); }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

// A property of the code under test does not hold: stop with a crash that libFuzzer records.
#define FUZZ_CHECK(cond)                                                                                               \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            fprintf(stderr, "FUZZ_CHECK failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);                             \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

}  // namespace fuzz
