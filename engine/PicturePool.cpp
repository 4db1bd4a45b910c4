/*
 * Hands out the files of a table through one shared counter; whichever thread takes an index
 * decodes that picture, keeps its digest and counts it as done. The constructor starts the
 * workers, Wait sleeps until the last file is counted or decodes here when no worker runs, and the
 * digests are to be taken only after that. A stop is a flag looked at before each file and handed
 * to the decoder as well.
 */
#include "engine/PicturePool.h"

namespace ombrell {

TPicturePool::TPicturePool(const std::vector<FileData>& files, const PictureDecoder* decoder,
                           unsigned threads, std::function<void(std::size_t)> beforeDecode)
    : files_(files), decoder_(decoder), beforeDecode_(std::move(beforeDecode)), digests_(files.size()) {
  if (files_.empty()) return;
  const auto most = static_cast<unsigned>(std::min<std::size_t>(files_.size(), 1024));
  workers_.Start(WorkerCount(threads, most), [this](unsigned) { Work(); });
}

TPicturePool::~TPicturePool() {
  Stop();
  workers_.Join();
}

void TPicturePool::Stop() {
  stop_.store(true, std::memory_order_relaxed);
}

bool TPicturePool::DecodeNext() {
  if (stop_.load(std::memory_order_relaxed)) return false;
  // Each index goes to one caller only, so its digest slot is written without a lock.
  const std::size_t k = next_.fetch_add(1, std::memory_order_relaxed);
  if (k >= files_.size()) return false;
  if (beforeDecode_) beforeDecode_(k);
  PictureSample sample;
  PictureOutcome outcome = PictureOutcome::NotAPicture;
  if (decoder_) {
    try {
      outcome = decoder_->Decode(files_[k].FilePath, files_[k].Size(), stop_, sample);
    } catch (...) {
      outcome = PictureOutcome::NotAPicture;  // out of memory for one huge picture: the others go on
    }
  }
  if (outcome == PictureOutcome::Decoded && sample.width != 0 && sample.height != 0) {
    digests_[k] = DigestOfSample(sample);
  } else if (outcome != PictureOutcome::Stopped) {
    notPictures_.fetch_add(1, std::memory_order_relaxed);
  }
  if (done_.fetch_add(1, std::memory_order_acq_rel) + 1 == files_.size()) {
    // Taken so that the notice cannot fall between a waiter's look at the count and its sleep,
    // where it would be lost.
    const std::lock_guard lock(mutex_);
    allDone_.notify_all();
  }
  return true;
}

void TPicturePool::Work() {
  try {
    WorkerAllocates();
    while (DecodeNext()) {
    }
  } catch (...) {
    // Out of memory outside a picture's own decoding: the file the worker held is never done.
    const std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
    // The count can no longer reach the total, so the other workers are stopped and Wait is woken
    // to rethrow.
    stop_.store(true, std::memory_order_relaxed);
    allDone_.notify_all();
  }
}

bool TPicturePool::Wait(std::chrono::milliseconds wait) {
  if (Done() == files_.size()) return true;
  if (workers_.Empty()) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (DecodeNext() && std::chrono::steady_clock::now() < end) {
    }
    return Done() == files_.size();
  }
  std::unique_lock lock(mutex_);
  const bool done = allDone_.wait_for(lock, wait, [this] { return Done() == files_.size() || failure_; });
  if (failure_) std::rethrow_exception(failure_);
  return done;
}

std::vector<TImageDigest> TPicturePool::TakeDigests() {
  return std::move(digests_);
}

}  // namespace ombrell
