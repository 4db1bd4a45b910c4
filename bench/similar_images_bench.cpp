// The similar-picture mode's own figures: JPEG decoding with scaled reads on one thread, in
// megapixels a second (of the pictures' own size), and the memory a run takes. Usage:
//   similar_images_bench speed LIST    (LIST: a file of picture paths, one a line)
//   similar_images_bench memory COUNT  (prints COUNT, the peak in KB, the length of a path)
#include <sys/resource.h>

#include <QImage>
#include <QImageWriter>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/SearchRun.h"
#include "platform/gui/ImageReaderDecoder.h"

namespace {

using namespace ombrell;
using Clock = std::chrono::steady_clock;

void JpegSpeed(const std::vector<std::string>& paths) {
  const ImageReaderDecoder decoder;
  const std::atomic<bool> stop{false};
  double megapixels = 0;
  int64_t bytes = 0;
  std::size_t files = 0;
  const auto start = Clock::now();
  for (const std::string& path : paths) {
    if (path.size() < 4 || path.compare(path.size() - 4, 4, ".jpg") != 0) continue;
    const int64_t size = static_cast<int64_t>(std::filesystem::file_size(path));
    PictureSample sample;
    if (decoder.Decode(path, size, stop, sample) != PictureOutcome::Decoded) continue;
    megapixels += static_cast<double>(sample.width) * sample.height / 1e6;
    bytes += size;
    ++files;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("JPEG, one thread, scaled reads: %zu files, %.0f MP, %.1f MB in %.2f s = %.0f MP/s\n", files,
              megapixels, bytes / 1e6, seconds, megapixels / seconds);
}

class QuietHost : public TSearchHost, public TProgressDisplay {
 public:
  void SetRunning(bool) override {}
  void SetBusyCursor(bool) override {}
  void Pump() override {}
  void SetMax(int64_t) override {}
  void SetPosition(int64_t) override {}
  const PictureDecoder* Pictures() const override { return &decoder_; }

 private:
  ImageReaderDecoder decoder_;
};

int64_t PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A run over count copies of one tiny picture (every one in the group, every one a row: the most
// a picture can cost). Prints the count, the peak memory in KB and the length of a path.
void MemoryOfRun(std::size_t count) {
  const std::string folder = std::filesystem::temp_directory_path() / "ombrell-similar-memory";
  std::filesystem::create_directories(folder);
  QImage tiny(8, 8, QImage::Format_RGB32);
  tiny.fill(qRgb(40, 120, 200));
  const std::string first = folder + "/p0000000.png";
  QImageWriter(QString::fromStdString(first), "png").write(tiny);
  TSearchInputs inputs;
  inputs.Mode = smSimilarImage;
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/p%07zu.png", i);
    const std::string path = folder + name;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file(first, path);
    inputs.Targets.push_back(path);
  }
  const std::size_t pathBytes = inputs.Targets.back().size();
  QuietHost host;
  TResultRows rows;
  TSearchRun run;
  run.Execute(std::move(inputs), host, host, rows);
  if (rows.Count() != count) std::fprintf(stderr, "unexpected: %zu rows of %zu\n", rows.Count(), count);
  std::printf("%zu %lld %zu\n", count, static_cast<long long>(PeakKilobytes()), pathBytes);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 2 ? argv[1] : "";
  if (what == "memory") {
    MemoryOfRun(std::stoul(argv[2]));
    return 0;
  }
  if (what != "speed") {
    std::cerr << "usage: similar_images_bench speed LIST | memory COUNT\n";
    return 2;
  }
  std::vector<std::string> paths;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) paths.push_back(line);
  JpegSpeed(paths);
  return 0;
}
