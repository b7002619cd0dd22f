#pragma once

#include <QString>

// The "Custom:" noise-reduction choice of a watched folder, as text: its
// stored line carries the denoiser's two switch lengths,
// "-stmlength <seconds> -mtslength <seconds>" (read back by
// ProcessingSteps::switchLengthsOf). No widgets here; the watched-folder
// panel shows the two numbers in its fields.
namespace customnoisereduction {

// The options for the two field texts: each read as a number, clamped to
// 0.25..4 s and written in its shortest form (1.0 as "1");
// "-stmlength 0.5 -mtslength 2.0" when either is not a finite number.
QString options(const QString &speechToMusic, const QString &musicToSpeech);

} // namespace customnoisereduction
