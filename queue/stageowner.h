#pragma once

#include <memory>

// Owning pointer to a local processing stage (the pre- or post-processor of
// a queued file) whose class the queue library never sees: the deleter is
// made where the class is complete, so the queue can destroy a record with a
// stage attached without depending on the audio library.
//
//     file->preProcessor = adoptStage(std::make_unique<PreProcessing>());
//     ...
//     file->preProcessor.reset();   // destroys it
template <class T>
struct StageDeleter
{
    void (*destroy)(T *) = nullptr;
    void operator()(T *stage) const
    {
        if (destroy)
            destroy(stage);
    }
};

template <class T>
using StageOwner = std::unique_ptr<T, StageDeleter<T>>;

// Instantiated by the caller, where T is a complete type.
template <class T>
StageOwner<T> adoptStage(std::unique_ptr<T> stage)
{
    return StageOwner<T>(stage.release(), StageDeleter<T>{[](T *p) { delete p; }});
}
