/*
 * Makes the PDF test documents. draw_pdf has cairo stream a document straight into a string, while
 * encrypt_pdf goes through files in a temporary directory because it runs qpdf as a separate
 * program.
 */
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "attachment_text/support/documents.hpp"
#include "support/read_file.hpp"
#include "support/temp_dir.hpp"

namespace norva::testing {

namespace {

// Cairo calls this for each piece of output, with the target string as `closure`.
cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
    throw std::runtime_error("cannot write " + path.string());
  // Closing flushes the buffered bytes, so qpdf finds the whole file.
  std::fclose(f);
}

}  // namespace

std::string draw_pdf(const std::vector<std::string>& pages) {
  std::string pdf;
  // 595 by 842 points is an A4 page.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append_to_string, &pdf, 595, 842);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  for (const std::string& page : pages) {
    // Each page starts again 72 points, one inch, from the top, and each line goes 16 points
    // lower.
    double y = 72;
    size_t start = 0;
    while (start < page.size()) {
      size_t end = page.find('\n', start);
      if (end == std::string::npos) end = page.size();
      const std::string line = page.substr(start, end - start);
      cairo_move_to(cr, 72, y);
      cairo_show_text(cr, line.c_str());
      y += 16;
      start = end + 1;
    }
    // Runs for an empty entry too, which is what gives a blank page.
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the end of the document through the callback, so `pdf` is complete only after
  // this.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

std::string encrypt_pdf(const std::string& pdf, const std::string& user_password) {
  TempDir dir("norva-pdf");
  write_file(dir.path() / "plain.pdf", pdf);
  const std::string command = "qpdf --encrypt '" + user_password + "' owner-secret 256 -- '" +
                              (dir.path() / "plain.pdf").string() + "' '" + (dir.path() / "locked.pdf").string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("qpdf failed");
  return read_file(dir.path() / "locked.pdf");
}

}  // namespace norva::testing
