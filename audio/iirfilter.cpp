/*
 * Turns a filter type with its gain, Q and frequency into the coefficients of one second-order
 * section, then runs interleaved samples through it in place. The design is done once, in the
 * constructor; process() only reads the coefficients and carries the last two inputs and outputs
 * of every channel from call to call. Pieces of one signal therefore have to arrive in order, with
 * nothing else filtered in between.
 */
#include "audio/iirfilter.h"

#include <cmath>
#include <stdexcept>

IIRFilter::IIRFilter(double G, double Q, double fc, double rate, const std::string &filterType,
                     double passbandGain)
    : G(G)
    , Q(Q)
    , fc(fc)
    , rate(rate)
    , filterType(filterType)
    , passbandGain(passbandGain)
{
    design();
}

void IIRFilter::design()
{
    double nb0, nb1, nb2, na0, na1, na2;
    // These denominators are already divided by d, so na0 is 1 and the common division at the end
    // changes nothing. The high pass numerator stays 1, -2, 1 without that division, which gives a
    // gain of d at half the sample rate.
    if (filterType == "high_shelf_DeMan" || filterType == "high_pass_DeMan") {
        const double K = std::tan(fc * 3.141592653589793 / rate);
        const double d = 1.0 + K / Q + K * K;
        na0 = 1.0;
        na1 = 2.0 * (K * K - 1.0) / d;
        na2 = (1.0 - K / Q + K * K) / d;
        if (filterType == "high_pass_DeMan") {
            nb0 = 1.0;
            nb1 = -2.0;
            nb2 = 1.0;
        } else {
            const double Vh = std::pow(10.0, G / 20.0);
            const double Vb = std::pow(Vh, 0.499666774155);
            nb0 = (Vh + Vb * K / Q + K * K) / d;
            nb1 = 2.0 * (K * K - Vh) / d;
            nb2 = (Vh - Vb * K / Q + K * K) / d;
        }
    } else {
        // A is the square root of the linear gain, since the shelves reach A * A: for G = 20, A is
        // about 3.16 and the shelf gain 10. The two pass types do not use G.
        const double A = std::pow(10.0, G / 40.0);
        const double w0 = (fc / rate) * 6.283185307179586;
        const double alpha = std::sin(w0) / (Q + Q);
        const double c = std::cos(w0);
        const double sqA = std::sqrt(A);
        if (filterType == "high_shelf") {
            nb0 = A * ((A + 1) + (A - 1) * c + 2 * sqA * alpha);
            nb1 = -2 * A * ((A - 1) + (A + 1) * c);
            nb2 = A * ((A + 1) + (A - 1) * c - 2 * sqA * alpha);
            na0 = (A + 1) - (A - 1) * c + 2 * sqA * alpha;
            na1 = 2 * ((A - 1) - (A + 1) * c);
            na2 = (A + 1) - (A - 1) * c - 2 * sqA * alpha;
        } else if (filterType == "low_shelf") {
            nb0 = A * ((A + 1) - (A - 1) * c + 2 * sqA * alpha);
            nb1 = 2 * A * ((A - 1) - (A + 1) * c);
            nb2 = A * ((A + 1) - (A - 1) * c - 2 * sqA * alpha);
            na0 = (A + 1) + (A - 1) * c + 2 * sqA * alpha;
            na1 = -2 * ((A - 1) + (A + 1) * c);
            na2 = (A + 1) + (A - 1) * c - 2 * sqA * alpha;
        } else if (filterType == "high_pass") {
            nb0 = (1 + c) / 2;
            nb1 = -(1 + c);
            nb2 = (1 + c) / 2;
            na0 = 1 + alpha;
            na1 = -2 * c;
            na2 = 1 - alpha;
        } else if (filterType == "low_pass") {
            nb0 = (1 - c) / 2;
            nb1 = 1 - c;
            nb2 = (1 - c) / 2;
            na0 = 1 + alpha;
            na1 = -2 * c;
            na2 = 1 - alpha;
        } else {
            throw std::invalid_argument("Invalid filter type: " + filterType);
        }
    }
    b0 = nb0 / na0;
    b1 = nb1 / na0;
    b2 = nb2 / na0;
    a0 = na0;
    a1 = na1 / na0;
    a2 = na2 / na0;
}

void IIRFilter::freeState()
{
    // swap with empties so the memory is really returned
    std::vector<double>().swap(x1);
    std::vector<double>().swap(x2);
    std::vector<double>().swap(y1);
    std::vector<double>().swap(y2);
}

void IIRFilter::process(float *samples, std::size_t count, unsigned channels, bool reset)
{
    if (channels == 0)
        return;
    // The four vectors are always sized together, so x1 speaks for all. This comes before the
    // frame loop, so a call with count 0 still creates zeroed state.
    if (reset || x1.size() != channels) {
        freeState();
        x1.assign(channels, 0.0);
        x2.assign(channels, 0.0);
        y1.assign(channels, 0.0);
        y2.assign(channels, 0.0);
    }
    const std::size_t frames = count / channels;
    for (std::size_t f = 0; f < frames; ++f) {
        float *frame = samples + f * channels;
        for (unsigned ch = 0; ch < channels; ++ch) {
            const double y = step(double(frame[ch]), x1[ch], x2[ch], y1[ch], y2[ch]);
            // The gain is applied after step(), so the stored outputs stay unscaled and in double
            // precision; scaling them too would change the filter's response.
            frame[ch] = float(y * passbandGain);
        }
    }
}
