#!/usr/bin/perl
# The reference side of the grep differential test: one `s///gm` pass per case.
#   perl grep_reference.pl CASES RESULTS
# CASES holds NUL-terminated UTF-8 triples: pattern, template, text. A template marks a
# group reference with \x01 and the group's digit; everything else in it is literal.
# RESULTS gets one NUL-terminated entry per case: the changed text; or \x02 and the
# reason when the pattern does not compile; or \x03 when perl backtracks for longer
# than a few seconds (run with PERL_SIGNALS=unsafe so that the alarm can stop a match
# in progress).
use strict;
use warnings;
no warnings qw(uninitialized regexp);
use Encode qw(decode encode);

my ($in, $out) = @ARGV;
open my $fh, '<:raw', $in or die "$in: $!\n";
my $all = do { local $/; <$fh> };
close $fh;
my @fields = split /\0/, $all, -1;
pop @fields;    # the empty text after the last NUL
die "$in: not a whole number of cases\n" if @fields % 3;

# The replacement of one match, built from the template's pieces while the match
# variables of the s/// that calls it are current.
sub expand {
    my ($pieces) = @_;
    my $r = '';
    for my $k (0 .. $#$pieces) {
        if ($k % 2 == 0) {
            $r .= $pieces->[$k];
        } elsif ($pieces->[$k] == 0) {
            $r .= $&;
        } else {
            no strict 'refs';
            $r .= ${ $pieces->[$k] };
        }
    }
    return $r;
}

open my $res, '>:raw', $out or die "$out: $!\n";
while (@fields) {
    my ($pattern, $template, $text) = map { decode('UTF-8', $_) } splice @fields, 0, 3;
    my @pieces = split /\x01(\d)/, $template, -1;
    my $re = eval { qr/$pattern/m };
    if (!defined $re) {
        (my $why = $@) =~ s/\n.*//s;
        print $res "\x02", encode('UTF-8', $why), "\0";
        next;
    }
    my $done = eval {
        local $SIG{ALRM} = sub { die "timeout\n" };
        alarm 5;
        $text =~ s/$re/expand(\@pieces)/ge;
        alarm 0;
        1;
    };
    alarm 0;
    if (!$done) {
        print $res "\x03\0";
        next;
    }
    print $res encode('UTF-8', $text), "\0";
}
close $res or die "$out: $!\n";
